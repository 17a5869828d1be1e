import QtQuick 2.12

// Records what the title bar asks of a quit controller.
QtObject {
    property bool feSubscribedForQuitPrediction: false
    property int predictions: 0
    property int quits: 0
    function emitQuitPrediction() { predictions++ }
    function quitApplication() { quits++ }
}
