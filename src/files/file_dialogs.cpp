#include "file_dialogs.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>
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
