// The baseline of the page bench: connects as the program's page does, subscribes to the
// discovery pushes and counts them (window.received), and does nothing else with them.
'use strict';

(function () {
    var params = new URLSearchParams(window.location.search);
    var port = params.get('casPort');
    var secret = params.get('casSecret') || '';
    // Out of the address, as the program's page does.
    params.delete('casSecret');
    window.history.replaceState(null, '', window.location.pathname + '?' + params.toString());
    window.received = 0;
    window.ready = false;
    var socket = new WebSocket('ws://127.0.0.1:' + port + '/?secret=' + encodeURIComponent(secret));
    var connectionId = '';
    function count(message) {
        if (!message)
            return;
        if (message.commandId === '1')
            window.ready = true;
        else if (message.topic === 'DEVICE_DISCOVERY' && message.data && message.data.publishType === 'DISCOVERY')
            ++window.received;
    }
    socket.onmessage = function (event) {
        var frame = JSON.parse(event.data);
        if (!connectionId && typeof frame.connectionId === 'string' && frame.type !== 'batched') {
            connectionId = frame.connectionId;
            socket.send(JSON.stringify({ topic: 'DEVICE_DISCOVERY', commandId: '1', connectionId: connectionId,
                data: { command: 'SUBSCRIBE_DISCOVERY' } }));
            return;
        }
        if (frame.type === 'batched' && Array.isArray(frame.messages))
            frame.messages.forEach(count);
        else
            count(frame);
    };
})();
