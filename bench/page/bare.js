// The baseline of the page bench: connects as the program's page does, subscribes to the
// discovery pushes and counts them (window.received), and does nothing else with them. For the
// venue (and the meters), window.readVenue(parameters) subscribes and reads those parameters in one
// request each (resolving once the read is answered) and window.venueReceived counts their pushes.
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
    var answers = {};
    var nextId = 2;
    window.venueReceived = 0;
    function count(message) {
        if (!message)
            return;
        if (message.commandId === '1')
            window.ready = true;
        else if (message.commandId && answers[message.commandId]) {
            answers[message.commandId](message);
            delete answers[message.commandId];
        } else if (message.topic === 'DEVICE_DISCOVERY' && message.data && message.data.publishType === 'DISCOVERY')
            ++window.received;
        else if (message.topic === 'PARAMETER' && message.data && message.data.publishType === 'VALUE_CHANGE')
            ++window.venueReceived;
    }
    function request(topic, data, answered) {
        var id = String(nextId++);
        if (answered)
            answers[id] = answered;
        socket.send(JSON.stringify({ topic: topic, commandId: id, connectionId: connectionId, data: data }));
    }
    window.readVenue = function (parameters) {
        return new Promise(function (resolve) {
            request('PARAMETER', { command: 'SUBSCRIBE_PARAMETERS', parameters: parameters });
            request('PARAMETER', { command: 'GET_PARAMETERS', parameters: parameters }, function (reply) {
                resolve(reply.data && reply.data.parameters ? reply.data.parameters.length : 0);
            });
        });
    };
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
