/*
 * Reads the MIDI keys of an INI file into a MidiSettings and writes single mappings back. Reading
 * starts from the struct's defaults; a backend, profile, velocity or mapping replaces its default
 * only after passing a check, and is reported otherwise. Both directions build a mapping's key
 * with actionKey, so what writeMidiMapping stores is found by the next read.
 */
#include "midi/midisettings.h"

#include "config/programsettings.h"

#include <QSettings>

namespace {

const QString group = QStringLiteral("midi/");

// A value as the file holds it: QSettings makes a list of one with commas in it.
QString text(const QVariant& value)
{
    // Joining restores the commas, so a list and a plain string look alike to the callers.
    return (value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString()).trimmed();
}

QStringList portParts(const QVariant& value)
{
    // "APC, ,Launchpad" gives APC and Launchpad. Blank parts must go, because portMatches would
    // find an empty one in every port name; a missing key gives an empty list.
    QStringList parts;
    for (const QString& part : text(value).split(u',')) {
        if (!part.trimmed().isEmpty()) {
            parts << part.trimmed();
        }
    }
    return parts;
}

} // namespace

const QStringList& padProfileNames()
{
    static const QStringList names{QStringLiteral("generic"), QStringLiteral("apcminimk2"),
                                   QStringLiteral("launchpadminimk3")};
    return names;
}

MidiSettings readMidiSettings(const QString& path)
{
    const QSettings file(path, QSettings::IniFormat);
    MidiSettings settings;
    const auto value = [&file](const QString& key) { return file.value(group + key); };

    if (const QVariant backend = value(QStringLiteral("backend")); backend.isValid()) {
        // The comparison is exact in case: "JACK" is reported and the default stays.
        if (text(backend) == u"alsa" || text(backend) == u"jack") {
            settings.backend = text(backend) == u"jack" ? MidiSettings::Backend::Jack : MidiSettings::Backend::Alsa;
        } else {
            reportBadSetting(path, group + QStringLiteral("backend"), backend, QStringLiteral("alsa or jack"),
                             QStringLiteral("alsa"));
        }
    }
    settings.inputs = portParts(value(QStringLiteral("input")));
    settings.outputs = portParts(value(QStringLiteral("output")));
    if (const QVariant profile = value(QStringLiteral("profile")); profile.isValid()) {
        if (padProfileNames().contains(text(profile))) {
            settings.profile = text(profile);
        } else {
            reportBadSetting(path, group + QStringLiteral("profile"), profile,
                             padProfileNames().join(QStringLiteral(" or ")), settings.profile);
        }
    }
    // Pairs each key with the field it fills, so one check serves both; a stored 128 for playing
    // is reported and leaves 127.
    for (auto [key, velocity] : {std::pair{QStringLiteral("ready"), &settings.readyVelocity},
                                 std::pair{QStringLiteral("playing"), &settings.playingVelocity}}) {
        const QVariant stored = value(key);
        if (!stored.isValid()) {
            continue;
        }
        bool ok = false;
        const int number = text(stored).toInt(&ok);
        if (ok && number >= 0 && number <= 127) {
            *velocity = number;
        } else {
            reportBadSetting(path, group + key, stored, QStringLiteral("a velocity from 0 to 127"),
                             QString::number(*velocity));
        }
    }
    // The order of the actions settles duplicates: if play1 and fade1 both hold note:1:36, play1
    // comes first and keeps it, and fade1 is reported and stays unmapped.
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        const QString key = actionKey(midiAction(i));
        const QVariant stored = value(key);
        // An empty value means no mapping and is not worth a report.
        if (!stored.isValid() || text(stored).isEmpty()) {
            continue;
        }
        const std::optional<MidiBinding> binding = parseBinding(text(stored));
        if (!binding) {
            reportBadSetting(path, group + key, stored, QStringLiteral("note:CHANNEL:NUMBER or cc:CHANNEL:NUMBER"),
                             QStringLiteral("none"));
        } else if (const auto earlier = mappedAction(settings.mappings, *binding)) {
            reportBadSetting(path, group + key, stored,
                             QStringLiteral("a pad of its own (%1 has it)").arg(actionKey(midiAction(*earlier))),
                             QStringLiteral("none"));
        } else {
            settings.mappings[i] = binding;
        }
    }
    return settings;
}

void writeMidiMapping(const QString& path, const MidiAction& action, const std::optional<MidiBinding>& binding)
{
    QSettings file(path, QSettings::IniFormat);
    if (binding) {
        file.setValue(group + actionKey(action), bindingText(*binding));
    } else {
        // With the key gone, the next read leaves this action unmapped.
        file.remove(group + actionKey(action));
    }
    saveSettings(file);
}
