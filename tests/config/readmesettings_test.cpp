// The settings file as the README prints it: every ```ini example there, copied as it stands into a settings file,
// loads without a complaint and gives each key the value the example writes. Read from the README at run time, so
// the examples and the program cannot drift apart.
#include "config/programsettings.h"
#include "midi/midisettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

struct Example
{
    QString text;
    // group/key and the value as written, in the example's order
    QList<std::pair<QString, QString>> values;
};

std::vector<Example> readmeExamples()
{
    QFile readme(QStringLiteral(KLANGOR_README));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text)) << KLANGOR_README;
    std::vector<Example> examples;
    std::optional<Example> open;
    QString group;
    QTextStream in(&readme);
    for (QString line; in.readLineInto(&line);) {
        if (!open) {
            if (line == u"```ini") {
                open.emplace();
                group.clear();
            }
            continue;
        }
        if (line == u"```") {
            examples.push_back(*std::exchange(open, std::nullopt));
            continue;
        }
        open->text += line + u'\n';
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            group = trimmed.mid(1, trimmed.size() - 2);
        } else if (!trimmed.isEmpty() && !trimmed.startsWith(u'#') && !trimmed.startsWith(u';')) {
            open->values.append(
                {group + u'/' + trimmed.section(u'=', 0, 0).trimmed(), trimmed.section(u'=', 1).trimmed()});
        }
    }
    return examples;
}

// What the program made of `key`, written as the settings file writes it; nothing for a key no reader knows.
std::optional<QString> readBack(const QString& path, const QString& key)
{
    const ProgramSettings settings(path);
    const auto word = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto output = [](const QString& name) { return name.isEmpty() ? QStringLiteral("default") : name; };
    const MidiSettings midi = readMidiSettings(path);
    const std::map<QString, QString> known{
        {QStringLiteral("loudness/match"), word(settings.loudness().match)},
        {QStringLiteral("loudness/target"), QString::number(settings.loudness().target)},
        {QStringLiteral("output/hall"), output(settings.outputs().hall)},
        {QStringLiteral("output/prelisten"), output(settings.outputs().prelisten)},
        {QStringLiteral("log/enabled"), word(settings.log().enabled)},
        {QStringLiteral("log/folder"), settings.log().folder},
        {QStringLiteral("midi/backend"),
         midi.backend == MidiSettings::Backend::Jack ? QStringLiteral("jack") : QStringLiteral("alsa")},
        {QStringLiteral("midi/input"), midi.inputs.join(QStringLiteral(", "))},
        {QStringLiteral("midi/output"), midi.outputs.join(QStringLiteral(", "))},
        {QStringLiteral("midi/profile"), midi.profile},
        {QStringLiteral("midi/ready"), QString::number(midi.readyVelocity)},
        {QStringLiteral("midi/playing"), QString::number(midi.playingVelocity)},
    };
    if (const auto found = known.find(key); found != known.end()) {
        return found->second;
    }
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        if (key == QStringLiteral("midi/") + actionKey(midiAction(i))) {
            return midi.mappings[i] ? bindingText(*midi.mappings[i]) : QString();
        }
    }
    return std::nullopt;
}

TEST(ReadmeSettings, EveryExampleLoadsAsPrintedWithNoComplaintAndGivesItsValues)
{
    const std::vector<Example> examples = readmeExamples();
    // The loudness, output, log and MIDI examples at least.
    ASSERT_GE(examples.size(), 4U);
    takeUnreadSettings();
    for (const Example& example : examples) {
        SCOPED_TRACE(example.text.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("klangor.conf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(example.text.toUtf8());
        file.close();
        ASSERT_FALSE(example.values.isEmpty());

        for (const auto& [key, value] : example.values) {
            ::testing::internal::CaptureStderr();
            const std::optional<QString> read = readBack(path, key);
            const std::string err = ::testing::internal::GetCapturedStderr();
            ASSERT_TRUE(read.has_value()) << "a key no reader takes: " << key.toStdString();
            EXPECT_EQ(read->toStdString(), value.toStdString()) << key.toStdString();
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(takeUnreadSettings().join(u'\n').toStdString(), "");
    }
}

} // namespace
