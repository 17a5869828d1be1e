// Console errors for the program's log. A classic script, run before anything else on the page,
// so that no error is missed: the shell polls window.getAndClearErrorLogs every two seconds and
// writes each entry {timestamp, message} to the log; only the newest 100 entries are kept.
// Uncaught exceptions and unhandled rejections are console errors too, so they reach the log.
'use strict';

(function () {
    var MAX_ERROR_ENTRIES = 100;
    var errorEntries = [];

    function describeArgument(value) {
        if (value instanceof Error)
            return value.stack ? String(value.stack) : String(value);
        if (value !== null && typeof value === 'object') {
            try {
                var text = JSON.stringify(value);
                if (text !== undefined)
                    return text;
            } catch (ignored) {
                // circular or otherwise unserialisable: its text form below
            }
        }
        return String(value);
    }

    var originalError = console.error;
    console.error = function () {
        var args = Array.prototype.slice.call(arguments);
        originalError.apply(console, args);
        errorEntries.push({
            timestamp: new Date().toISOString(),
            message: args.map(describeArgument).join(' ')
        });
        if (errorEntries.length > MAX_ERROR_ENTRIES)
            errorEntries.splice(0, errorEntries.length - MAX_ERROR_ENTRIES);
    };

    window.getAndClearErrorLogs = function () {
        var entries = errorEntries.slice();
        errorEntries = [];
        return entries;
    };

    window.addEventListener('error', function (event) {
        console.error('Uncaught', event.error || event.message);
    });
    window.addEventListener('unhandledrejection', function (event) {
        console.error('Unhandled rejection', event.reason);
    });
})();
