#pragma once

// The user's settings of one program (Update, Readback) for a test, kept where that
// program reads them: on Linux a file in a configuration folder of the test's own
// (environment() points the program at it), on Windows the registry key Qt's settings
// use (under Wine the test prefix's own), emptied again when the object goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

class ProgramSettings
{
public:
    explicit ProgramSettings(QString program) : program_(std::move(program)) {}
    ~ProgramSettings()
    {
#ifdef Q_OS_WIN
        if (written_)
            registry().clear();
#endif
    }
    ProgramSettings(const ProgramSettings&) = delete;
    ProgramSettings& operator=(const ProgramSettings&) = delete;

    // Replaces the settings with text in the settings file's form ("Key=value" lines; a
    // "[General]" line names no key). False when it cannot be written.
    bool write(const QByteArray& text)
    {
        written_ = true;
#ifdef Q_OS_WIN
        QSettings settings = registry();
        settings.clear();
        for (const QByteArray& line : text.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                settings.setValue(QString::fromUtf8(line.left(equals)),
                                  QString::fromUtf8(line.mid(equals + 1)));
        }
        settings.sync();
        return settings.status() == QSettings::NoError;
#else
        if (!folder_.isValid() || !QDir(folder_.path()).mkpath(QStringLiteral("Quvix")))
            return false;
        QFile file(where());
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
#endif
    }

    // Where the programs say their settings are.
    QString where() const
    {
#ifdef Q_OS_WIN
        return QStringLiteral("HKEY_CURRENT_USER\\Software\\Quvix\\") + program_;
#else
        return folder_.filePath(QStringLiteral("Quvix/%1.conf").arg(program_));
#endif
    }

    // What a program started by the test needs in its environment to find them.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
#ifndef Q_OS_WIN
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.path());
#endif
        return environment;
    }

private:
#ifdef Q_OS_WIN
    QSettings registry() const
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                         program_);
    }
#endif

    QString program_;
    QTemporaryDir folder_;
    bool written_ = false;
};
