// The program's settings file, $XDG_CONFIG_HOME/klangor/klangor.conf (~/.config/klangor/klangor.conf), an INI file
// as QSettings writes it. An operator or an installer may write it by hand: a value that is not one the program
// writes is taken as its default, with a line on standard error naming the file, the key and the value, and the
// same in German for the program's own report (takeUnreadSettings).
#pragma once

#include <QString>
#include <QStringList>

class QSettings;
class QVariant;

class JingleConsole;

struct LoudnessSettings
{
    bool match = false;
    double target = 0.0;

    bool operator==(const LoudnessSettings&) const = default;
};

// The outputs by the sound server's names (`pactl list short sinks`), empty for the system's default.
struct OutputSettings
{
    QString hall;
    QString prelisten;

    bool operator==(const OutputSettings&) const = default;
};

// The one line on standard error for a value that cannot be read: the file, the group and key ("midi/play1"), the
// value as written, what it should have been and what is taken instead.
void reportBadSetting(const QString& file, const QString& key, const QVariant& value, const QString& expected,
                      const QString& taken);
// The values reported by reportBadSetting since the last call, one German line each naming the file, the key and the
// value, for the operator: a start from the desktop's menu has no standard error anyone reads. A value read again is
// not told twice in a run.
QStringList takeUnreadSettings();

// Writes what was set to the file; a file that cannot be written is said on standard error.
void saveSettings(QSettings& file);
// The as-run log: whether plays are logged, and where (empty: the default folder).
struct LogSettings
{
    bool enabled = true;
    QString folder;

    bool operator==(const LogSettings&) const = default;
};

class ProgramSettings
{
public:
    // The file by the XDG base directories.
    static QString defaultPath();

    explicit ProgramSettings(QString path = defaultPath());

    const QString& path() const { return m_path; }

    // [loudness] match (true/false, default false) and target (LUFS within the rule's range, default -18).
    LoudnessSettings loudness() const;
    // Writes both keys, leaving the rest of the file as it is. A file that cannot be written is said on standard error.
    void setLoudness(const LoudnessSettings& settings);

    // [output] hall and prelisten: an output's name, or `default` (the default when missing).
    OutputSettings outputs() const;
    // Writes the key of `device` (JingleConsole::hallDevice or prelistenDevice), leaving the rest as it is.
    void setOutput(int device, const QString& name);

    // [log] enabled (true/false, default true) and folder (an absolute path; default: none, the log's own folder).
    // Read once at start; the program never writes them.
    LogSettings log() const;

    // Gives the console the file's loudness and output settings and keeps every change the console announces from
    // then on. Before the console starts: the outputs are opened where the file says.
    void attach(JingleConsole& console);

private:
    QString m_path;
};
