// The program's settings file, $XDG_CONFIG_HOME/klangor/klangor.conf (~/.config/klangor/klangor.conf), an INI file
// as QSettings writes it. An operator or an installer may write it by hand: a value that is not one the program
// writes is taken as its default, with a line on standard error naming the file, the key and the value.
#pragma once

#include <QString>

class JingleConsole;

struct LoudnessSettings
{
    bool match = false;
    double target = 0.0;

    bool operator==(const LoudnessSettings&) const = default;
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

    // Gives the console the file's loudness settings and keeps every change the console announces from then on.
    void attach(JingleConsole& console);

private:
    QString m_path;
};
