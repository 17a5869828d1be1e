import QtQml

// A splash document that makes no Qt Quick item.
QtObject {
    property real loadProgress: 17
}
