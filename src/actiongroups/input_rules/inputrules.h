#pragma once

#include "rules.h"

#include <QJsonObject>
#include <QString>

#include <vector>

// The rules that fold a group's bound values into one. Immutable after construction; options are
// read once from the request's "ruleOptions".

class AverageInputRule : public NumericInputRule {
public:
    double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const override;
};

class ModeInputRule : public NumericInputRule, public StringInputRule {
public:
    double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const override;
    QString ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const override;
};

class MaxInputRule : public NumericInputRule, public StringInputRule {
public:
    explicit MaxInputRule(const QJsonObject& ruleOptions);
    double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const override;
    // A binding whose device text reads as no number is skipped with a warning.
    QString ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const override;

    int SigFigs() const { return sigFigs; }
    const std::vector<int>& Reorder() const { return reorder; }

private:
    double Rank(double value) const;
    int sigFigs = -1;
    std::vector<int> reorder;
};

class EqualInputRule : public StringInputRule {
public:
    explicit EqualInputRule(const QJsonObject& ruleOptions);
    QString ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const override;

private:
    QString inequalityResponse;
};

class VoltageInputRule : public NumericInputRule, public StringInputRule {
public:
    VoltageInputRule();
    double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const override;
    // A binding whose device text reads as no number is skipped with a warning.
    QString ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const override;

    // The selection over the values in binding order, before the final rounding.
    static double Select(const std::vector<double>& values);
};

class OrInputRule : public NumericInputRule {
public:
    double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const override;
};

class AndInputRule : public NumericInputRule {
public:
    double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const override;
};

// An OR of ANDs: one term per device and path prefix.
class DNFInputRule : public NumericInputRule {
public:
    double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const override;
};
