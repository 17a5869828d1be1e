#pragma once
// The one instance of a test's parameter source, registered under its `Id` the first time it is
// asked for and kept for the life of the process (the registry keeps sources for good).

#include "controlapi/parameters/parametersourceregistry.h"

namespace TopicTest {

template <class Source>
Source& RegisteredSource()
{
    static Source source;
    static const bool registered = [] {
        RegisterParameterSource(Source::Id, &source);
        return true;
    }();
    (void)registered;
    return source;
}

} // namespace TopicTest
