import QtQuick

// The splash card as the file system interface sees it: an item with a loading progress.
Item {
    property real loadProgress: 42
}
