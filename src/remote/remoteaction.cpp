/*
 * Turns one message, JSON from the page or OSC from a sender, into a typed action or request, or
 * into a text saying why it was refused. Nothing is carried out here and no state is kept between
 * calls: the caller must look at which alternative the variant holds. Each parser checks the shape
 * of the message first and the range of its numbers next, and builds a result only then. Both
 * share the slot action table and the number checks, so slots and pages have the same limits in
 * both.
 */
#include "remote/remoteaction.h"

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
// Serves the JSON "action" values and the last part of the OSC slot address. A name added here is
// taken from JSON at once, but from OSC only when slotPath lists it too.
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

// Must pass before a JSON number is cast to int: it keeps out fractions (2.5 has the floor 2),
// NaN, which fails every comparison, and values too large for an int.
bool validNumber(double n, int highest)
{
    return n >= 1 && n <= highest && std::floor(n) == n;
}

bool validSlot(double n)
{
    return validNumber(n, remoteSlotCount);
}

// The object must hold exactly `members`: a member too many is as suspicious as one missing.
bool hasExactly(const QJsonObject& object, std::initializer_list<QLatin1StringView> members)
{
    // Equal size plus every name present rules out strangers, provided the names in `members`
    // differ from each other.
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
    // The type is strict: 1 or "true" in place of a boolean is refused.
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
    // A missing "action" reads as an undefined value, which is no string, so it ends here too.
    if (!actionValue.isString()) {
        return QStringLiteral("no action");
    }
    const QString action = actionValue.toString();
    // Tests whether a kind was found, not which one, so Play, the enumerator with value 0, gets in
    // as well.
    if (const std::optional<Kind> kind = slotActionKind(action)) {
        const QJsonValue slot = object.value(QLatin1StringView("slot"));
        // {"action":"play","slot":3} has two members and a whole number in range, and gives Play
        // with slot 3; "slot":3.5, "slot":"3" or a third member is refused.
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
    if (action == u"page") {
        const QJsonValue page = object.value(QLatin1StringView("page"));
        if (!hasExactly(object, {QLatin1StringView("action"), QLatin1StringView("page")}) || !page.isDouble()
            || !validNumber(page.toDouble(), remotePageCount)) {
            return QStringLiteral("page needs a page from 1 to %1").arg(remotePageCount);
        }
        return RemoteAction{.kind = Kind::Page, .page = int(page.toDouble())};
    }
    // The name is not repeated in the refusal, which thus holds no text the sender chose.
    return QStringLiteral("unknown action");
}

ParsedOsc parseOscMessage(QByteArrayView path, QByteArrayView types, const std::vector<OscArgument>& arguments)
{
    // The indexes below are worked out from `types` alone; equal lengths keep them inside
    // `arguments` too.
    if (types.size() != qsizetype(arguments.size())) {
        return QStringLiteral("type tags and arguments differ");
    }
    // Both give a pointer into `arguments`, or null when the entry holds another type than its tag
    // says, so a mismatch is refused instead of throwing.
    const auto text = [&](qsizetype i) { return std::get_if<QByteArray>(&arguments[std::size_t(i)]); };
    const auto number = [&](qsizetype i) { return std::get_if<int>(&arguments[std::size_t(i)]); };
    // Handled before the key is split off: below, its one string would be taken for the optional
    // key and nothing would be left as its argument.
    if (path == "/klangor/connect") {
        if (types != "s" || !text(0)) {
            return QStringLiteral("/klangor/connect takes the key as one string");
        }
        return OscCommand{*text(0), OscRequest{OscRequest::Kind::Connect, 0}};
    }
    // The key, when the message carries it, comes before the message's own arguments.
    QByteArray key;
    qsizetype first = 0;
    // With the tags "si" and the arguments "k", 1, the key becomes "k", `first` 1 and `own` "i",
    // so number(first) reads the 1.
    if (!types.isEmpty() && types[0] == 's' && text(0)) {
        key = *text(0);
        first = 1;
    }
    const QByteArrayView own = types.sliced(first);
    if (path == "/klangor/stopall") {
        if (!own.isEmpty()) {
            return QStringLiteral("/klangor/stopall takes no arguments");
        }
        return OscCommand{key, RemoteAction{Kind::StopAll, 0, false}};
    }
    if (path == "/klangor/volume") {
        // number() is asked only when `own` is one tag, so the index exists; null covers both a
        // wrong tag and a wrong entry.
        const int* value = own == "i" ? number(first) : nullptr;
        if (!value || (*value != 0 && *value != 1)) {
            return QStringLiteral("/klangor/volume takes one int: 0 (green) or 1 (red)");
        }
        return OscCommand{key, RemoteAction{Kind::Volume, 0, *value == 1}};
    }
    if (path == "/klangor/page") {
        const int* page = own == "i" ? number(first) : nullptr;
        if (!page || !validNumber(*page, remotePageCount)) {
            return QStringLiteral("/klangor/page takes one int: the page, 1 to %1").arg(remotePageCount);
        }
        return OscCommand{key, RemoteAction{.kind = Kind::Page, .page = *page}};
    }
    if (path == "/klangor/disconnect") {
        if (!own.isEmpty()) {
            return QStringLiteral("/klangor/disconnect takes no arguments");
        }
        return OscCommand{key, OscRequest{OscRequest::Kind::Disconnect, 0}};
    }
    if (path == "/klangor/state") {
        const int* port = own == "i" ? number(first) : nullptr;
        // A null port is an error only when something was sent: no tags give reply port 0, "i"
        // with 9000 gives 9000, and "f" is refused.
        if (!own.isEmpty() && (!port || *port < 1 || *port > 65535)) {
            return QStringLiteral("/klangor/state takes nothing or the port for the answers (1 to 65535)");
        }
        return OscCommand{key, OscRequest{OscRequest::Kind::State, port ? *port : 0}};
    }
    // Two digits at most, so toInt() cannot overflow. Slot 12 matches and is refused by its range,
    // 123 is an unknown address, and 07 means slot 7.
    static const QRegularExpression slotPath(QStringLiteral("^/klangor/slot/(\\d{1,2})/(play|stop|fade)$"));
    const QRegularExpressionMatch match = slotPath.match(QString::fromLatin1(path));
    if (!match.hasMatch()) {
        return QStringLiteral("unknown address");
    }
    const int slot = match.captured(1).toInt();
    if (!validSlot(slot)) {
        return QStringLiteral("slot outside 1 to 9");
    }
    if (!own.isEmpty()) {
        return QStringLiteral("slot actions take no arguments");
    }
    // The optional is read unchecked because the pattern lets through just the names in
    // slotActions; keep the two in step.
    return OscCommand{key, RemoteAction{*slotActionKind(match.captured(2)), slot, false}};
}
