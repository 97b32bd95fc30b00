#include "remoteaction.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <cmath>

Q_LOGGING_CATEGORY(lcRemote, "klangor.remote")

namespace {

using Kind = RemoteAction::Kind;

struct ActionName
{
    QLatin1StringView name;
    Kind kind;
};
constexpr ActionName slotActions[] = {
    {QLatin1StringView("play"), Kind::Play},
    {QLatin1StringView("stop"), Kind::Stop},
    {QLatin1StringView("fade"), Kind::Fade},
};

std::optional<Kind> slotActionKind(QStringView name)
{
    for (const ActionName& a : slotActions) {
        if (name == a.name) {
            return a.kind;
        }
    }
    return std::nullopt;
}

bool validSlot(double n)
{
    return n >= 1 && n <= remoteSlotCount && std::floor(n) == n;
}

// The object must hold exactly `members`: a member too many is as suspicious as one missing.
bool hasExactly(const QJsonObject& object, std::initializer_list<QLatin1StringView> members)
{
    if (object.size() != qsizetype(members.size())) {
        return false;
    }
    for (const QLatin1StringView m : members) {
        if (!object.contains(m)) {
            return false;
        }
    }
    return true;
}

ParsedAction switchAction(Kind kind, const QJsonObject& object, QLatin1StringView member)
{
    if (!hasExactly(object, {QLatin1StringView("action"), member}) || !object.value(member).isBool()) {
        return QStringLiteral("expects exactly the boolean member %1").arg(member);
    }
    return RemoteAction{kind, 0, object.value(member).toBool()};
}

} // namespace

ParsedAction parseRemoteMessage(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        return QStringLiteral("malformed JSON: ") + error.errorString();
    }
    if (!document.isObject()) {
        return QStringLiteral("not a JSON object");
    }
    const QJsonObject object = document.object();
    const QJsonValue actionValue = object.value(QLatin1StringView("action"));
    if (!actionValue.isString()) {
        return QStringLiteral("no action");
    }
    const QString action = actionValue.toString();
    if (const std::optional<Kind> kind = slotActionKind(action)) {
        const QJsonValue slot = object.value(QLatin1StringView("slot"));
        if (!hasExactly(object, {QLatin1StringView("action"), QLatin1StringView("slot")}) || !slot.isDouble()
            || !validSlot(slot.toDouble())) {
            return QStringLiteral("%1 needs a slot from 1 to 9").arg(action);
        }
        return RemoteAction{*kind, int(slot.toDouble()), false};
    }
    if (action == u"stopall") {
        if (!hasExactly(object, {QLatin1StringView("action")})) {
            return QStringLiteral("stopall takes no members");
        }
        return RemoteAction{Kind::StopAll, 0, false};
    }
    if (action == u"volume") {
        return switchAction(Kind::Volume, object, QLatin1StringView("quiet"));
    }
    if (action == u"horn") {
        return switchAction(Kind::Horn, object, QLatin1StringView("down"));
    }
    return QStringLiteral("unknown action");
}

ParsedAction parseOscMessage(QByteArrayView path, QByteArrayView types, std::optional<int> intArgument)
{
    if (path == "/klangor/stopall" && types.isEmpty()) {
        return RemoteAction{Kind::StopAll, 0, false};
    }
    if (path == "/klangor/volume") {
        if (types != "i" || !intArgument || (*intArgument != 0 && *intArgument != 1)) {
            return QStringLiteral("/klangor/volume takes one int: 0 (green) or 1 (red)");
        }
        return RemoteAction{Kind::Volume, 0, *intArgument == 1};
    }
    static const QRegularExpression slotPath(QStringLiteral("^/klangor/slot/(\\d{1,2})/(play|stop|fade)$"));
    const QRegularExpressionMatch match = slotPath.match(QString::fromLatin1(path));
    if (!match.hasMatch()) {
        return QStringLiteral("unknown address");
    }
    const int slot = match.captured(1).toInt();
    if (!validSlot(slot)) {
        return QStringLiteral("slot outside 1 to 9");
    }
    if (!types.isEmpty()) {
        return QStringLiteral("slot actions take no arguments");
    }
    return RemoteAction{*slotActionKind(match.captured(2)), slot, false};
}
