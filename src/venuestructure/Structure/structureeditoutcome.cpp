/*
 * Collects the results of a structure edit entry by entry or part by part, then turns the counts
 * and reasons into a status code and a reply text.
 */
#include "structureeditoutcome.h"

StructureEditOutcome StructureEditOutcome::Refused(const QString& why)
{
    StructureEditOutcome outcome;
    outcome.whole = why;
    return outcome;
}

void StructureEditOutcome::Refuse(const QString& why)
{
    // Counted even when the reason is dropped, so Text can say how many are unnamed.
    ++refusals;
    if (reasons.size() < MaxNamedReasons)
        reasons.append(why);
}

void StructureEditOutcome::Fail(const QString& why)
{
    failed = true;
    Refuse(why);
}

void StructureEditOutcome::Absorb(const StructureEditOutcome& part)
{
    // The first whole refusal stays; a later part cannot overwrite it.
    if (whole.isEmpty())
        whole = part.whole;
    for (const QString& reason : part.reasons)
        if (reasons.size() < MaxNamedReasons)
            reasons.append(reason);
    refusals += part.refusals;
    done += part.done;
    failed = failed || part.failed;
}

int StructureEditOutcome::Status() const
{
    if (Succeeded())
        return 200;
    return failed ? 500 : 400;
}

QString StructureEditOutcome::Text() const
{
    if (!whole.isEmpty())
        return whole;
    if (refusals == 0)
        return QString();
    QString text = reasons.join(QStringLiteral("; "));
    // Seven refusals with five named reasons end in "(and 2 more)".
    if (refusals > reasons.size())
        text += QStringLiteral(" (and %1 more)").arg(refusals - reasons.size());
    if (action.isEmpty())
        return text;
    // Three done and two refused read "3 of 5 positions added; refused: ...". The texts go in by
    // one call, so a "%1" within a reason is not replaced.
    return QStringLiteral("%1 of %2 %3; %4: %5")
        .arg(done)
        .arg(done + refusals)
        .arg(action, failed ? QStringLiteral("failed") : QStringLiteral("refused"), text);
}

QString StructureEditOutcome::Quoted(const QString& id)
{
    QString cut = id.left(MaxQuotedIdLength);
    // Control characters of a request stay out of the reply's text and the log.
    for (QChar& c : cut)
        if (c.category() == QChar::Other_Control)
            c = QChar(u'?');
    if (id.size() > MaxQuotedIdLength)
        cut += QStringLiteral("...");
    return QLatin1Char('"') + cut + QLatin1Char('"');
}
