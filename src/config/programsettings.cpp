/*
 * Loads and stores the program's settings in one INI file: loudness matching, the two outputs and
 * the log. Each getter opens the file anew, checks what it finds and keeps the default where a key
 * is missing or its value unusable. Unusable values go through reportBadSetting(), which prints
 * them and queues a German line until takeUnreadSettings() collects it. The setters write text
 * that the getters accept and finish in saveSettings(). attach() ties this to a console: stored
 * values go in first, later changes come back through the setters.
 */
#include "config/programsettings.h"

#include "console/jingleconsole.h"
#include "console/loudnessmatch.h"

#include <QDir>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

const QString matchKey = QStringLiteral("loudness/match");
const QString targetKey = QStringLiteral("loudness/target");
const QString hallKey = QStringLiteral("output/hall");
const QString prelistenKey = QStringLiteral("output/prelisten");
const QString defaultOutput = QStringLiteral("default");
const QString logEnabledKey = QStringLiteral("log/enabled");
const QString logFolderKey = QStringLiteral("log/folder");

// The German lines of reportBadSetting not yet taken, and every line told this run.
std::mutex unreadMutex;
QStringList unreadLines;
QSet<QString> toldLines;

// What the sound servers allow in a name, and no longer than they allow.
bool isOutputName(const QString& name)
{
    constexpr int longestName = 255;
    return !name.isEmpty() && name.size() <= longestName && std::all_of(name.begin(), name.end(), [](QChar c) {
        // The ASCII test is needed because isLetterOrNumber() alone would also accept letters such
        // as "ä".
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || QStringView(u"_.-:@").contains(c));
    });
}

} // namespace

void reportBadSetting(const QString& file, const QString& key, const QVariant& value, const QString& expected,
                      const QString& taken)
{
    // A list is what QSettings makes of a value with commas in it ("-18,5").
    const QString shown = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
    // The key is split as the INI file shows it: "loudness/target" is told as [loudness] target.
    const QString group = key.section(u'/', 0, 0);
    const QString name = key.section(u'/', 1);
    std::fprintf(stderr, "%s: [%s] %s = \"%s\" is not %s; taking %s\n", qPrintable(file), qPrintable(group),
                 qPrintable(name), qPrintable(shown), qPrintable(expected), qPrintable(taken));
    // One arg() call with all four texts replaces the places in a single pass, so a "%1" inside
    // the value or the path stays as it is.
    const QString line
        = QStringLiteral("In %1 ist [%2] %3 = „%4“ ungültig; es gilt der Standardwert.").arg(file, group, name, shown);
    const std::lock_guard lock(unreadMutex);
    // toldLines keeps a line after it has been taken, so getters that run again over the same bad
    // value queue nothing new. A different bad value makes a different line and is told. The
    // stderr message above is printed every time.
    if (!toldLines.contains(line)) {
        toldLines.insert(line);
        unreadLines.append(line);
    }
}

QStringList takeUnreadSettings()
{
    const std::lock_guard lock(unreadMutex);
    return std::exchange(unreadLines, {});
}

void saveSettings(QSettings& file)
{
    // sync() writes now, so that status() below tells how this write went. A failure is only
    // printed; the caller does not learn of it.
    file.sync();
    if (file.status() != QSettings::NoError) {
        std::fprintf(stderr, "%s: the settings could not be saved\n", qPrintable(file.fileName()));
    }
}

namespace {

// A key that is true or false, else `fallback` with a complaint.
bool readSwitch(const QSettings& file, const QString& key, bool fallback)
{
    const QVariant value = file.value(key);
    if (!value.isValid()) {
        return fallback;
    }
    // Anything but a string, such as the list made from "true,false", becomes empty text and ends
    // in the complaint. The match is exact: "True" and "1" are refused too.
    const QString text = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (text == u"true" || text == u"false") {
        return text == u"true";
    }
    reportBadSetting(file.fileName(), key, value, QStringLiteral("true or false"),
                     fallback ? QStringLiteral("true") : QStringLiteral("false"));
    return fallback;
}

} // namespace

QString ProgramSettings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/klangor/klangor.conf");
}

ProgramSettings::ProgramSettings(QString path)
    : m_path(std::move(path))
{ }

LoudnessSettings ProgramSettings::loudness() const
{
    const QSettings file(m_path, QSettings::IniFormat);
    LoudnessSettings settings{false, loudness::defaultTargetLufs};

    settings.match = readSwitch(file, matchKey, false);

    const QVariant target = file.value(targetKey);
    if (target.isValid()) {
        bool ok = false;
        // A decimal comma makes "-18,5" a list, so ok stays false and the default is kept with a
        // complaint.
        const double lufs = target.typeId() == QMetaType::QString ? target.toString().trimmed().toDouble(&ok) : 0.0;
        if (ok && std::isfinite(lufs) && lufs >= loudness::minTargetLufs && lufs <= loudness::maxTargetLufs) {
            settings.target = lufs;
        } else {
            reportBadSetting(m_path, targetKey, target,
                             QStringLiteral("a loudness from %1 to %2 LUFS")
                                 .arg(loudness::minTargetLufs)
                                 .arg(loudness::maxTargetLufs),
                             QString::number(loudness::defaultTargetLufs));
        }
    }
    return settings;
}

void ProgramSettings::setLoudness(const LoudnessSettings& settings)
{
    QSettings file(m_path, QSettings::IniFormat);
    // Stored as text because readSwitch() takes only strings, and QSettings can hand a value back
    // within the same process with the type it was set with.
    file.setValue(matchKey, settings.match ? QStringLiteral("true") : QStringLiteral("false"));
    // QString::number() keeps six significant digits, so -18.1234567 is stored as -18.1235, with a
    // decimal point in every locale.
    file.setValue(targetKey, QString::number(settings.target));
    saveSettings(file);
}

OutputSettings ProgramSettings::outputs() const
{
    const QSettings file(m_path, QSettings::IniFormat);
    OutputSettings settings;
    // Each key is paired with a pointer to its field, so writing through `value` fills `settings`.
    // One bad name does not affect the other output.
    for (auto [key, value] : {std::pair{hallKey, &settings.hall}, std::pair{prelistenKey, &settings.prelisten}}) {
        const QVariant stored = file.value(key);
        if (!stored.isValid()) {
            continue;
        }
        const QString text = stored.typeId() == QMetaType::QString ? stored.toString().trimmed() : QString();
        if (isOutputName(text)) {
            *value = text == defaultOutput ? QString() : text;
        } else {
            reportBadSetting(m_path, key, stored, QStringLiteral("an output's name or default"), defaultOutput);
        }
    }
    return settings;
}

void ProgramSettings::setOutput(int device, const QString& name)
{
    QSettings file(m_path, QSettings::IniFormat);
    // Every device other than prelistenDevice is stored under the hall key.
    file.setValue(device == JingleConsole::prelistenDevice ? prelistenKey : hallKey,
                  name.isEmpty() ? defaultOutput : name);
    saveSettings(file);
}

LogSettings ProgramSettings::log() const
{
    const QSettings file(m_path, QSettings::IniFormat);
    LogSettings settings;
    settings.enabled = readSwitch(file, logEnabledKey, true);
    const QVariant folder = file.value(logFolderKey);
    if (folder.isValid()) {
        // A list is what QSettings makes of a path with commas in it.
        const QString text
            = (folder.typeId() == QMetaType::QStringList ? folder.toStringList().join(u',') : folder.toString())
                  .trimmed();
        // Only an absolute path is taken, and cleaned: "/var//log/../x" becomes "/var/x". A
        // relative one is reported, while an empty one leaves the folder unset without a
        // complaint.
        if (text.startsWith(u'/')) {
            settings.folder = QDir::cleanPath(text);
        } else if (!text.isEmpty()) {
            reportBadSetting(m_path, logFolderKey, folder, QStringLiteral("an absolute path"),
                             QStringLiteral("the default folder"));
        }
    }
    return settings;
}

void ProgramSettings::attach(JingleConsole& console)
{
    // Both values are set before the signal is connected; otherwise a change signalled by the
    // first setter would save the console's old target over the stored one.
    const LoudnessSettings settings = loudness();
    console.setMatchLoudness(settings.match);
    console.setLoudnessTarget(settings.target);
    // The console is the context object, so the connection ends with it. The lambda also holds
    // `this`, so these settings must live as long as the console can signal.
    QObject::connect(&console, &JingleConsole::loudnessSettingsChanged, &console, [this, &console] {
        setLoudness({console.matchLoudness(), console.loudnessTarget()});
    });
    const OutputSettings outputs = this->outputs();
    console.setRememberedOutputs(outputs.hall, outputs.prelisten);
    // Only the output the operator chose is written: one remembered but missing in this run stays remembered.
    QObject::connect(&console, &JingleConsole::outputChoiceChanged, &console, [this, &console](int device) {
        setOutput(device, device == JingleConsole::prelistenDevice ? console.prelistenOutput() : console.hallOutput());
    });
}
