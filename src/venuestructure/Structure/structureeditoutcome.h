#pragma once

#include <QString>
#include <QStringList>

#include <utility>

// What one structure edit did, for the reply to its request: done whole, refused whole (nothing
// changed), or done in part, with what was refused and how much was done. A failure of the work
// itself (devices that could not be made) is told apart from a refusal of the request. Plain value;
// any thread.
class StructureEditOutcome {
public:
    // The reasons the text names; the rest are counted.
    static constexpr int MaxNamedReasons = 5;
    // Ids as they appear in a reason: cut, so that a reason stays short whatever the request held.
    static constexpr int MaxQuotedIdLength = 64;

    // `action` names the entries and what was done to them ("positions added"), for the text of an
    // edit done in part.
    explicit StructureEditOutcome(QString action = QString()) : action(std::move(action)) {}

    // The request refused as a whole; nothing was changed.
    static StructureEditOutcome Refused(const QString& why);

    // One entry asked for and done.
    void Did(int count = 1) { done += count; }
    // One entry asked for and refused, and why.
    void Refuse(const QString& why);
    // The work went wrong after the checks (the program's fault, not the request's).
    void Fail(const QString& why);
    // The outcome of a part of the edit, merged into this one.
    void Absorb(const StructureEditOutcome& part);

    bool Succeeded() const { return whole.isEmpty() && refusals == 0 && !failed; }
    bool Failed() const { return failed; }
    bool RefusedWhole() const { return !whole.isEmpty(); }
    int DoneCount() const { return done; }
    // 200 when done whole; 500 when the work failed; else 400.
    int Status() const;
    // Empty when done whole; else what was refused, and what was done where part was.
    QString Text() const;

    // `id` quoted and cut for a reason.
    static QString Quoted(const QString& id);

private:
    QString action;
    QString whole;
    QStringList reasons;
    int refusals = 0;
    int done = 0;
    bool failed = false;
};
