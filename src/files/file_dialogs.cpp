#include "file_dialogs.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include "safefile.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

// The dialogs' parent, as the desktop shell has it: its first top-level widget, if any.
QWidget* DialogParent()
{
    const auto widgets = QApplication::topLevelWidgets();
    return widgets.isEmpty() ? nullptr : widgets.first();
}

bool CanShowWidgets(const char* callerName)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    TAVRIN_LOG(Warning, callerName, "No widget application: the file dialog cannot be shown");
    return false;
}

} // namespace

QString QtFileDialogs::getOpenFileName(const QString& caption, const QString& folder, const QString& filter)
{
    if (!CanShowWidgets("QtFileDialogs::getOpenFileName"))
        return QString();
    return QFileDialog::getOpenFileName(DialogParent(), caption, folder, filter, nullptr, QFileDialog::Options());
}

QString QtFileDialogs::getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter)
{
    if (!CanShowWidgets("QtFileDialogs::getSaveFileName"))
        return QString();
    return QFileDialog::getSaveFileName(DialogParent(), caption, proposedFile, filter, nullptr, QFileDialog::Options());
}

void ScriptedFileDialogs::queueAnswer(const QString& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.push_back(path);
}

std::vector<ScriptedFileDialogs::Call> ScriptedFileDialogs::calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

QString ScriptedFileDialogs::getOpenFileName(const QString& caption, const QString& folder, const QString& filter)
{
    return answer(Kind::Open, caption, folder, filter);
}

QString ScriptedFileDialogs::getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter)
{
    return answer(Kind::Save, caption, proposedFile, filter);
}

QString ScriptedFileDialogs::answer(Kind kind, const QString& caption, const QString& folder, const QString& filter)
{
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(Call{kind, caption, folder, filter, onMainThread});
    if (m_answers.empty())
        return QString();
    QString next = m_answers.front();
    m_answers.pop_front();
    return next;
}

AnswerFileDialogs::AnswerFileDialogs(QString answerFile) : m_answerFile(std::move(answerFile)) {}

QString AnswerFileDialogs::getOpenFileName(const QString& caption, const QString& folder, const QString&)
{
    return wait("open", caption, folder);
}

QString AnswerFileDialogs::getSaveFileName(const QString& caption, const QString& proposedFile, const QString&)
{
    return wait("save", caption, proposedFile);
}

bool AnswerFileDialogs::takeAnswer(QString& answer)
{
    QFile file(m_answerFile);
    if (!file.exists() || file.size() == 0)
        return false;
    if (file.size() > MaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        TAVRIN_LOG(Warning, "AnswerFileDialogs::takeAnswer",
                   "The dialog answer file cannot be read or is too large: " + m_answerFile.toStdString());
        answer.clear();
        return true;
    }
    const QByteArray content = file.readAll();
    file.close();
    const qsizetype end = content.indexOf('\n');
    if (end < 0)
        return false; // a line still being written
    answer = QString::fromUtf8(content.left(end)).trimmed();
    SafeFile::Writer rest(m_answerFile);
    if (rest.Open() != SafeFile::WriteStatus::Written || !rest.Write(content.mid(end + 1)) ||
        rest.Commit() != SafeFile::WriteStatus::Written)
        TAVRIN_LOG(Warning, "AnswerFileDialogs::takeAnswer",
                   "The dialog answer file was not rewritten: " + rest.ErrorString().toStdString());
    return true;
}

QString AnswerFileDialogs::wait(const char* kind, const QString& caption, const QString& start)
{
    TAVRIN_LOG(Information, "AnswerFileDialogs::wait",
               FormatLogMessage("File dialog ({}) \"{}\" at \"{}\" waits for its answer in {}", kind,
                                caption.toStdString(), start.toStdString(), m_answerFile.toStdString()));
    QString answer;
    if (!takeAnswer(answer)) {
        QEventLoop loop;
        QTimer poll;
        bool answered = false;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (takeAnswer(answer)) {
                answered = true;
                loop.quit();
            }
        });
        poll.start(50);
        loop.exec();
        if (!answered)
            answer.clear(); // the program is leaving its event loop
    }
    TAVRIN_LOG(Information, "AnswerFileDialogs::wait",
               FormatLogMessage("File dialog \"{}\" answered: {}", caption.toStdString(),
                                answer.isEmpty() ? std::string("cancel") : answer.toStdString()));
    return answer;
}

std::unique_ptr<FileDialogs> MakeProgramFileDialogs()
{
    const QString answers = qEnvironmentVariable(AnswerFileDialogs::Setting);
    if (answers.isEmpty())
        return std::make_unique<QtFileDialogs>();
    TAVRIN_LOG(Information, "MakeProgramFileDialogs", "File dialogs are answered by " + answers.toStdString());
    return std::make_unique<AnswerFileDialogs>(answers);
}
