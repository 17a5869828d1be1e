// The program's own page: talks to the control API over one WebSocket, lists the discovered
// loudspeakers, sets and shows a gain, offers a console for any topic, and keeps the contract
// the shell relies on (console errors for the log, the recovery port, the close question).
// What it asks of the back end:
//   FILE_MANAGEMENT   LOAD_ANGULAR_VIEW (once), SUBSCRIBE_APP_EVENT, SUBSCRIBE_APPSETTINGS_FILE_EVENT,
//                     DEFAULT_APP_SETTINGS (once), GET_APP_SETTINGS, SAVE_APP_SETTINGS, CLOSE, CANCEL_EXIT
//   DEVICE_DISCOVERY  SUBSCRIBE_DISCOVERY, GET_DISCOVERED
//   PARAMETER         SUBSCRIBE_PARAMETER, UNSUBSCRIBE_PARAMETER, GET_PARAMETER, SET_PARAMETER ("number")
// and of the shell: the page address with "?casPort=" and "&casSecret=" (the control API's access
// secret, which the page keeps for this tab and takes out of its address), window.casRecoveryPort after a port change,
// the APP_CLOSE_EVENT push, full-screen requests, the "trackpadPinch" and
// "trackpadTwoFingerDoubleTap" window events.
'use strict';

(function () {
    // ---- Console errors for the program's log -------------------------------------------------
    // The shell polls getAndClearErrorLogs every two seconds; only the newest entries are kept.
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
                // circular or otherwise unserialisable: fall through to its text form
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

    // ---- Constants ----------------------------------------------------------------------------
    var GAIN_PATH = '/Audio/User/Gain/Actual Total Level';
    var SETTINGS_DEFAULTS = [
        ['ShowMatchProcessInfo', 1],
        ['Meter_ShowSpeaker', 0],
        ['Meter_ShowQuentaID', 0],
        ['ActiveNetworkConnections', ''],
        ['EQBandwidthUnit', 'Q'],
        ['AmbientTemperatureUnit', '\u00b0Celsius'],
        ['DelayUnit', 'ms'],
        ['UpdateDelayView', 0],
        ['NumericKeypadMode', 'Auto'],
        ['IPadPreventSleep', 1],
        ['AnalyticsSettingStatus', 1],
        ['ColorScheme', 'System Mode'],
        ['SaveToDevices', 1],
        ['EventLogNewErrors', 0]
    ];
    var COLOR_SCHEMES = { 'Light Mode': 'light', 'Dark Mode': 'dark', 'System Mode': 'system' };
    var RECONNECT_FIRST_MS = 250;
    var RECONNECT_MAX_MS = 2000;
    var MAX_QUEUED_REQUESTS = 200;
    var CONSOLE_MAX_LINES = 300;
    var ZOOM_MIN = 0.5;
    var ZOOM_MAX = 3;

    function $(id) { return document.getElementById(id); }

    // ---- Ports ----------------------------------------------------------------------------------
    function parsePort(text) {
        if (typeof text !== 'string' && typeof text !== 'number')
            return 0;
        var trimmed = String(text).trim();
        if (!/^[0-9]{1,5}$/.test(trimmed))
            return 0;
        var port = parseInt(trimmed, 10);
        return port > 0 && port <= 65535 ? port : 0;
    }

    var startPort = parsePort(new URLSearchParams(window.location.search).get('casPort') || '');

    // The secret every connection presents. Out of the address at once, so that nothing which
    // shows or reports the page's address carries it; kept for this tab, so a reload still connects.
    var SECRET_KEY = 'malvent.casSecret';
    var accessSecret = (function () {
        var params = new URLSearchParams(window.location.search);
        var secret = params.get('casSecret') || '';
        try {
            if (secret)
                window.sessionStorage.setItem(SECRET_KEY, secret);
            else
                secret = window.sessionStorage.getItem(SECRET_KEY) || '';
        } catch (ignored) {
            // no storage: the secret lives as long as the page
        }
        if (params.has('casSecret')) {
            params.delete('casSecret');
            var query = params.toString();
            window.history.replaceState(window.history.state, '',
                window.location.pathname + (query ? '?' + query : '') + window.location.hash);
        }
        return secret;
    })();

    // After a drop the shell may have told us where the control API moved to.
    function currentPort() {
        var recovery = parsePort(window.casRecoveryPort);
        return recovery || startPort;
    }

    // ---- Connection -----------------------------------------------------------------------------
    var socket = null;
    var connectionId = '';
    var nextCommandId = 1;
    var pending = {};      // commandId -> reply callback
    var queued = [];       // requests made before the greeting arrived
    var reconnectDelay = RECONNECT_FIRST_MS;
    var reconnectTimer = 0;
    var viewAnnounced = false;
    var defaultsSent = false;

    function setConnectionState(state, text) {
        var element = $('connection-state');
        element.dataset.state = state;
        element.textContent = text;
    }

    function connect() {
        reconnectTimer = 0;
        var port = currentPort();
        if (!port) {
            setConnectionState('error', 'No control API port');
            console.error('No control API port in the address');
            return;
        }
        connectionId = '';
        setConnectionState('connecting', 'Connecting to ' + port);
        var ws;
        try {
            ws = new WebSocket('ws://127.0.0.1:' + port + '/?secret=' + encodeURIComponent(accessSecret));
        } catch (e) {
            console.error('Cannot open the control API connection', e);
            scheduleReconnect();
            return;
        }
        socket = ws;
        ws.onmessage = function (event) {
            if (ws === socket)
                receiveFrame(event.data, port);
        };
        ws.onclose = function () {
            if (ws !== socket)
                return;
            socket = null;
            connectionId = '';
            failPending();
            setConnectionState('disconnected', 'Disconnected');
            scheduleReconnect();
        };
        ws.onerror = function () {
            // onclose follows and reconnects
        };
    }

    function scheduleReconnect() {
        if (reconnectTimer)
            return;
        var delay = reconnectDelay;
        reconnectDelay = Math.min(reconnectDelay * 2, RECONNECT_MAX_MS);
        reconnectTimer = window.setTimeout(connect, delay);
    }

    function failPending() {
        var callbacks = pending;
        pending = {};
        Object.keys(callbacks).forEach(function (id) {
            callbacks[id]({ status: 0, data: { message: 'Connection lost' } });
        });
    }

    // Sends one request; onReply gets {status, data} when the server answers (not every command
    // answers: subscriptions of the parameter topic never do).
    function request(topic, data, onReply) {
        var message = { topic: topic, commandId: String(nextCommandId++), data: data || {} };
        if (onReply)
            pending[message.commandId] = onReply;
        if (connectionId && socket && socket.readyState === WebSocket.OPEN)
            transmit(message);
        else
            queue(message);
        return message.commandId;
    }

    // While the connection is down requests wait, the oldest giving way when too many pile up.
    function queue(message) {
        queued.push(message);
        if (queued.length > MAX_QUEUED_REQUESTS) {
            var dropped = queued.shift();
            if (Object.prototype.hasOwnProperty.call(pending, dropped.commandId)) {
                var callback = pending[dropped.commandId];
                delete pending[dropped.commandId];
                callback({ status: 0, data: { message: 'Not sent: the connection is down' } });
            }
        }
    }

    function transmit(message) {
        message.connectionId = connectionId;
        socket.send(JSON.stringify(message));
    }

    function receiveFrame(text, port) {
        var frame;
        try {
            frame = JSON.parse(text);
        } catch (e) {
            console.error('Unreadable frame from the control API', e);
            return;
        }
        if (!frame || typeof frame !== 'object')
            return;
        if (typeof frame.connectionId === 'string' && !connectionId && frame.type !== 'batched') {
            connectionId = frame.connectionId;
            onConnected(port);
            return;
        }
        var messages = frame.type === 'batched' && Array.isArray(frame.messages) ? frame.messages : [frame];
        messages.forEach(function (message) {
            if (message && typeof message === 'object')
                receiveMessage(message);
        });
    }

    function receiveMessage(message) {
        var data = message.data && typeof message.data === 'object' ? message.data : {};
        var commandId = typeof message.commandId === 'string' ? message.commandId : '';
        logLine('\u2190 ' + (message.topic || '') + ' ' + safeJson(message));
        if (commandId && Object.prototype.hasOwnProperty.call(pending, commandId)) {
            var callback = pending[commandId];
            delete pending[commandId];
            callback({ status: message.status, data: data });
            return;
        }
        if (!commandId)
            receivePush(String(message.topic || '').toUpperCase(), data);
    }

    function receivePush(topic, data) {
        if (topic === 'FILE_MANAGEMENT') {
            if (data.updateType === 'APP_CLOSE_EVENT')
                askToClose();
            else if (data.updateType === 'APPSETTINGS_FILE_MODIFIED')
                readSettings();
        } else if (topic === 'DEVICE_DISCOVERY') {
            if (data.publishType === 'DISCOVERY')
                showDevice(data);
        } else if (topic === 'PARAMETER') {
            if (data.command === 'PARAM_PUBLISH' && data.publishType === 'VALUE_CHANGE')
                receiveValue(data);
        }
    }

    function onConnected(port) {
        reconnectDelay = RECONNECT_FIRST_MS;
        setConnectionState('connected', 'Connected (' + port + ')');
        var waiting = queued;
        queued = [];
        waiting.forEach(transmit);

        if (!viewAnnounced) {
            viewAnnounced = true;
            request('FILE_MANAGEMENT', { command: 'LOAD_ANGULAR_VIEW' });
        }
        request('FILE_MANAGEMENT', { command: 'SUBSCRIBE_APP_EVENT' });
        request('FILE_MANAGEMENT', { command: 'SUBSCRIBE_APPSETTINGS_FILE_EVENT' });
        if (!defaultsSent) {
            defaultsSent = true;
            request('FILE_MANAGEMENT', { command: 'DEFAULT_APP_SETTINGS', appSettings: settingsText(SETTINGS_DEFAULTS) });
        }
        readSettings();
        request('DEVICE_DISCOVERY', { command: 'SUBSCRIBE_DISCOVERY' });
        request('DEVICE_DISCOVERY', { command: 'GET_DISCOVERED' }, function (reply) {
            if (reply.status === 200 && Array.isArray(reply.data.deviceList))
                reply.data.deviceList.forEach(showDevice);
        });
        if (selectedGuid)
            watchGain(selectedGuid);
    }

    // ---- Application settings -------------------------------------------------------------------
    var settingsEntries = null; // the "value" array of the settings file, as last read
    var settingsChanges = 0;    // local changes so far: a read sent before one of them is stale

    function settingsText(entries) {
        return JSON.stringify({ values: { dataType: 'Map', value: entries } });
    }

    function readSettings() {
        var changesAtRequest = settingsChanges;
        request('FILE_MANAGEMENT', { command: 'GET_APP_SETTINGS' }, function (reply) {
            if (reply.status !== 200 || typeof reply.data.appSettings !== 'string')
                return;
            if (changesAtRequest !== settingsChanges)
                return; // the file changed since; the change's own notice reads it again
            var parsed;
            try {
                parsed = JSON.parse(reply.data.appSettings);
            } catch (e) {
                console.error('Unreadable application settings', e);
                return;
            }
            var entries = parsed && parsed.values && Array.isArray(parsed.values.value) ? parsed.values.value : [];
            settingsEntries = entries.filter(function (entry) { return Array.isArray(entry) && entry.length >= 2; });
            applyColorScheme(settingValue('ColorScheme'));
        });
    }

    function settingValue(key) {
        var entries = settingsEntries || SETTINGS_DEFAULTS;
        for (var i = 0; i < entries.length; ++i)
            if (entries[i][0] === key)
                return entries[i][1];
        return undefined;
    }

    function applyColorScheme(scheme) {
        var known = Object.prototype.hasOwnProperty.call(COLOR_SCHEMES, scheme);
        var name = known ? scheme : 'System Mode';
        document.documentElement.dataset.theme = COLOR_SCHEMES[name];
        $('color-scheme').value = name;
    }

    function saveColorScheme(scheme) {
        var entries = (settingsEntries || SETTINGS_DEFAULTS).map(function (entry) { return entry.slice(0, 2); });
        var found = false;
        entries.forEach(function (entry) {
            if (entry[0] === 'ColorScheme') {
                entry[1] = scheme;
                found = true;
            }
        });
        if (!found)
            entries.push(['ColorScheme', scheme]);
        settingsEntries = entries;
        ++settingsChanges;
        applyColorScheme(scheme);
        request('FILE_MANAGEMENT', { command: 'SAVE_APP_SETTINGS', appSettings: settingsText(entries) }, function (reply) {
            if (reply.status !== 200)
                console.error('The colour scheme was not saved', reply.data.error || reply.status);
        });
    }

    // ---- Devices --------------------------------------------------------------------------------
    var REMOVED_NET_STATE = 6;
    var devices = {}; // guid -> table row

    function text(value) {
        return value === undefined || value === null ? '' : String(value);
    }

    function cell(row, content) {
        var td = document.createElement('td');
        td.textContent = content;
        row.appendChild(td);
        return td;
    }

    function showDevice(record) {
        if (!record || typeof record.guid !== 'string' || !record.guid)
            return;
        var guid = record.guid;
        var row = devices[guid];
        if (record.netState === REMOVED_NET_STATE) {
            if (row) {
                row.remove();
                delete devices[guid];
            }
            updateEmptyHint();
            return;
        }
        if (!row) {
            row = document.createElement('tr');
            row.dataset.guid = guid;
            devices[guid] = row;
            $('devices').tBodies[0].appendChild(row);
        }
        while (row.firstChild)
            row.removeChild(row.firstChild);
        var name = text(record.name);
        cell(row, name);
        cell(row, text(record.label));
        cell(row, text(record.model || record.className));
        cell(row, text(record.ip));
        cell(row, record.connected ? 'connected' : 'not connected');
        var actions = cell(row, '');
        var select = document.createElement('button');
        select.type = 'button';
        select.className = 'select-device';
        select.textContent = 'Gain';
        select.addEventListener('click', function () { selectDevice(guid, name); });
        actions.appendChild(select);
        row.classList.toggle('selected', guid === selectedGuid);
        if (guid === selectedGuid)
            $('gain-device').textContent = name;
        updateEmptyHint();
    }

    function updateEmptyHint() {
        $('devices-empty').hidden = Object.keys(devices).length > 0;
    }

    // ---- Gain -----------------------------------------------------------------------------------
    var selectedGuid = '';

    function idInfo(guid) {
        return { deviceGuid: guid, path: GAIN_PATH };
    }

    function selectDevice(guid, name) {
        if (selectedGuid === guid)
            return;
        if (selectedGuid)
            request('PARAMETER', { command: 'UNSUBSCRIBE_PARAMETER', idInfo: idInfo(selectedGuid), format: 'number' });
        selectedGuid = guid;
        Object.keys(devices).forEach(function (key) {
            devices[key].classList.toggle('selected', key === guid);
        });
        $('gain-device').textContent = name;
        $('gain-value').textContent = '\u2013';
        $('gain-value').dataset.value = '';
        $('gain-input').disabled = false;
        $('gain-set').disabled = false;
        $('gain-message').textContent = '';
        watchGain(guid);
    }

    function watchGain(guid) {
        request('PARAMETER', { command: 'SUBSCRIBE_PARAMETER', idInfo: idInfo(guid), format: 'number' });
        request('PARAMETER', { command: 'GET_PARAMETER', idInfo: idInfo(guid), format: 'number' }, function (reply) {
            // An answer about a device no longer chosen says nothing about the one shown.
            if (guid !== selectedGuid)
                return;
            // 206: the device holds a value that is no number yet (not read back, say): it is
            // shown as it is, and the subscription brings the number when it comes.
            if (reply.status === 200 || (reply.status === 206 && reply.data && 'value' in reply.data))
                showGain(reply.data.value);
            else
                $('gain-message').textContent = text(reply.data.message);
        });
    }

    function receiveValue(data) {
        var id = data.idInfo && typeof data.idInfo === 'object' ? data.idInfo : {};
        if (id.deviceGuid === selectedGuid && id.path === GAIN_PATH)
            showGain(data.value);
    }

    function showGain(value) {
        var number = typeof value === 'number' ? value : parseFloat(value);
        var element = $('gain-value');
        if (!isFinite(number)) {
            element.textContent = text(value);
            element.dataset.value = '';
            return;
        }
        element.textContent = number.toFixed(1) + ' dB';
        element.dataset.value = String(number);
    }

    function setGain(event) {
        event.preventDefault();
        if (!selectedGuid)
            return;
        var value = parseFloat($('gain-input').value);
        if (!isFinite(value)) {
            $('gain-message').textContent = 'Enter a level in dB';
            return;
        }
        $('gain-message').textContent = '';
        request('PARAMETER', { command: 'SET_PARAMETER', idInfo: idInfo(selectedGuid), format: 'number', value: value },
            function (reply) {
                if (reply.status !== 200)
                    $('gain-message').textContent = text(reply.data.message) || 'The level was not set';
            });
    }

    // ---- Console --------------------------------------------------------------------------------
    function safeJson(value) {
        try {
            return JSON.stringify(value);
        } catch (e) {
            return String(value);
        }
    }

    function logLine(line) {
        var log = $('console-log');
        var entry = document.createElement('div');
        entry.textContent = line;
        log.appendChild(entry);
        while (log.childNodes.length > CONSOLE_MAX_LINES)
            log.removeChild(log.firstChild);
    }

    function sendConsole(event) {
        event.preventDefault();
        var topic = $('console-topic').value.trim();
        var data;
        try {
            data = JSON.parse($('console-data').value || '{}');
        } catch (e) {
            logLine('! The data is not JSON: ' + e.message);
            return;
        }
        if (!topic || !data || typeof data !== 'object' || Array.isArray(data)) {
            logLine('! A topic and a JSON object are needed');
            return;
        }
        logLine('\u2192 ' + topic + ' ' + safeJson(data));
        request(topic, data, function () { /* the reply is logged as it arrives */ });
    }

    // ---- Closing --------------------------------------------------------------------------------
    function askToClose() {
        $('close-dialog').hidden = false;
        $('close-confirm').focus();
    }

    function answerClose(quit) {
        $('close-dialog').hidden = true;
        request('FILE_MANAGEMENT', { command: quit ? 'CLOSE' : 'CANCEL_EXIT' });
    }

    // ---- Layout: DPI scale, zoom, full screen --------------------------------------------------
    var scale = 1;
    var zoom = 1;
    var pinchBase = 1;

    function clampZoom(value) {
        return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, value));
    }

    function applyLayout() {
        document.documentElement.style.fontSize = (16 * scale) + 'px';
        document.body.style.zoom = String(zoom);
        document.body.dataset.zoom = String(zoom);
    }

    function readLayout() {
        fetch('/layoutdata.json', { cache: 'no-store' })
            .then(function (response) { return response.json(); })
            .then(function (layout) {
                var factor = Array.isArray(layout) && layout[0] ? Number(layout[0].dpiScaleFactor) : NaN;
                if (isFinite(factor) && factor >= 0.5 && factor <= 4) {
                    scale = factor;
                    document.documentElement.dataset.scale = String(factor);
                    applyLayout();
                }
            })
            .catch(function (e) { console.error('Cannot read the layout data', e); });
    }

    function onPinch(event) {
        var detail = event.detail && typeof event.detail === 'object' ? event.detail : {};
        var factor = Number(detail.scale);
        if (!isFinite(factor) || factor <= 0)
            return;
        // A new gesture (phase 0 or 1) starts from the zoom in force; later phases scale it.
        if (Number(detail.phase) <= 1)
            pinchBase = zoom;
        zoom = clampZoom(pinchBase * factor);
        applyLayout();
    }

    function onDoubleTap() {
        zoom = zoom === 1 ? 1.5 : 1;
        pinchBase = zoom;
        applyLayout();
    }

    function toggleFullscreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen().catch(function (e) { console.error('Cannot leave full screen', e); });
        } else if (document.documentElement.requestFullscreen) {
            document.documentElement.requestFullscreen().catch(function (e) {
                console.error('Cannot enter full screen', e);
            });
        }
    }

    // ---- Start ----------------------------------------------------------------------------------
    function start() {
        applyColorScheme('System Mode');
        applyLayout();
        readLayout();
        $('color-scheme').addEventListener('change', function (event) { saveColorScheme(event.target.value); });
        $('fullscreen').addEventListener('click', toggleFullscreen);
        $('gain-form').addEventListener('submit', setGain);
        $('console-form').addEventListener('submit', sendConsole);
        $('close-confirm').addEventListener('click', function () { answerClose(true); });
        $('close-cancel').addEventListener('click', function () { answerClose(false); });
        window.addEventListener('trackpadPinch', onPinch);
        window.addEventListener('trackpadTwoFingerDoubleTap', onDoubleTap);
        updateEmptyHint();
        connect();
    }

    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', start);
    else
        start();
})();
