import QtQuick

// A stand-in shell: a window (never shown) whose web view answers the poll with one error entry.
Window {
    width: 640
    height: 400
    visible: false

    Item {
        Item {
            objectName: "webView"
            property int polls: 0

            function pollAndSendErrorLogs() {
                polls += 1;
                var logs = JSON.stringify([{
                    "timestamp": "2024-05-01T10:00:00.000Z",
                    "message": "page error {} " + polls
                }]);
                if (typeof WebLogBridge !== "undefined")
                    WebLogBridge.processErrorLogsFromQml(logs);
            }
        }
    }
}
