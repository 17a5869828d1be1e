#pragma once

#include <QList>

#include <memory>

class VALPosition;
class VALSpeaker;
class VALSystemGroup;
class VALUserGroup;

// The abstract layer's objects are always held by shared ownership; lists keep their order.
using VALPositionPtr = std::shared_ptr<VALPosition>;
using VALSpeakerPtr = std::shared_ptr<VALSpeaker>;
using VALSystemGroupPtr = std::shared_ptr<VALSystemGroup>;
using VALUserGroupPtr = std::shared_ptr<VALUserGroup>;
using VALPositionList = QList<VALPositionPtr>;
using VALSpeakerList = QList<VALSpeakerPtr>;
using VALSystemGroupList = QList<VALSystemGroupPtr>;
using VALUserGroupList = QList<VALUserGroupPtr>;
