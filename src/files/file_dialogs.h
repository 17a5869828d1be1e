#pragma once

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The platform's open and save dialogs, behind the two calls the file operations make. The file
// system interface owns one and calls it only on the main thread (dialogs are modal widgets).
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file's full path with "/" separators, or empty text when the user cancels.
    virtual QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter) = 0;
};

// Qt's file dialogs, parented to the application's first top-level widget when there is one.
// Needs a QApplication; without one it logs and answers as a cancel.
class QtFileDialogs final : public FileDialogs {
public:
    QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter) override;
};

// Dialogs answered from a script, for tests and end-to-end runs where nobody clicks: each call
// takes the next queued answer (empty text, a cancel, when none is left) and is recorded.
// Answers may be queued and calls read from any thread.
class ScriptedFileDialogs final : public FileDialogs {
public:
    enum class Kind { Open, Save };
    struct Call {
        Kind kind = Kind::Open;
        QString caption;
        QString folder; // the start folder of an open, the proposed file of a save
        QString filter;
        bool onMainThread = false;
    };

    void queueAnswer(const QString& path);
    std::vector<Call> calls() const;

    QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter) override;

private:
    QString answer(Kind kind, const QString& caption, const QString& folder, const QString& filter);

    mutable std::mutex m_lock;
    std::deque<QString> m_answers;
    std::vector<Call> m_calls;
};

// Dialogs answered by a file, for end-to-end runs of the whole program where nobody sits at its
// window: the setting names a text file; each dialog waits, as a modal dialog does (the main
// thread's events go on), until the file holds a whole line, then takes that line out of it as the
// chosen path; an empty line is a cancel. A dialog still waiting when the program leaves its event
// loop answers as a cancel. Main thread only.
class AnswerFileDialogs final : public FileDialogs {
public:
    static constexpr const char* Setting = "MALVENT_FILE_DIALOG_ANSWERS";
    // Lines longer than this are no path: the whole file is refused and the dialog cancelled.
    static constexpr qint64 MaxFileBytes = 64 * 1024;

    explicit AnswerFileDialogs(QString answerFile);

    QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter) override;

    // The next answer when the file holds one (taken out of the file), else false.
    bool takeAnswer(QString& answer);

private:
    QString wait(const char* kind, const QString& caption, const QString& start);

    QString m_answerFile;
};

// The program's dialogs: answered by the file the setting names, when it is set, else Qt's.
std::unique_ptr<FileDialogs> MakeProgramFileDialogs();
