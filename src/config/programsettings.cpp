#include "programsettings.h"

#include "jingleconsole.h"
#include "loudnessmatch.h"

#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>

namespace {

const QString matchKey = QStringLiteral("loudness/match");
const QString targetKey = QStringLiteral("loudness/target");

void complain(const QString& file, const QString& key, const QVariant& value, const QString& expected,
              const QString& taken)
{
    // A list is what QSettings makes of a value with commas in it ("-18,5").
    const QString shown = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
    std::fprintf(stderr, "%s: [%s] %s = \"%s\" is not %s; taking %s\n", qPrintable(file),
                 qPrintable(key.section(u'/', 0, 0)), qPrintable(key.section(u'/', 1)), qPrintable(shown),
                 qPrintable(expected), qPrintable(taken));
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

    const QVariant match = file.value(matchKey);
    if (match.isValid()) {
        const QString text = match.typeId() == QMetaType::QString ? match.toString() : QString();
        if (text == u"true" || text == u"false") {
            settings.match = text == u"true";
        } else {
            complain(m_path, matchKey, match, QStringLiteral("true or false"), QStringLiteral("false"));
        }
    }

    const QVariant target = file.value(targetKey);
    if (target.isValid()) {
        bool ok = false;
        const double lufs = target.typeId() == QMetaType::QString ? target.toString().trimmed().toDouble(&ok) : 0.0;
        if (ok && std::isfinite(lufs) && lufs >= loudness::minTargetLufs && lufs <= loudness::maxTargetLufs) {
            settings.target = lufs;
        } else {
            complain(m_path, targetKey, target,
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
    file.setValue(matchKey, settings.match ? QStringLiteral("true") : QStringLiteral("false"));
    file.setValue(targetKey, QString::number(settings.target));
    file.sync();
    if (file.status() != QSettings::NoError) {
        std::fprintf(stderr, "%s: the settings could not be saved\n", qPrintable(m_path));
    }
}

void ProgramSettings::attach(JingleConsole& console)
{
    const LoudnessSettings settings = loudness();
    console.setMatchLoudness(settings.match);
    console.setLoudnessTarget(settings.target);
    QObject::connect(&console, &JingleConsole::loudnessSettingsChanged, &console, [this, &console] {
        setLoudness({console.matchLoudness(), console.loudnessTarget()});
    });
}
