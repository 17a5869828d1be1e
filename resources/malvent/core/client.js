// The page's one connection to the program's control API (a WebSocket on the loopback address).
//
//   import { client } from './client.js';
//   client.start({ port, secret });                 // once, from the page's address
//   const reply = await client.request('VEYRA', { command: 'MATCH', ... });
//       // {status, data} for a 2xx answer; otherwise rejects with a RequestError whose message
//       // says, in words, what the program answered and its status (0: no answer came)
//   client.send('PARAMETER', { command: 'SUBSCRIBE_PARAMETER', ... });   // commands that never answer
//   const stop = client.onPush('DEVICE_DISCOVERY', 'DISCOVERY', data => ...);
//       // pushes by topic and kind (the data's "publishType", else "updateType", else "command")
//   const drop = client.standing(() => client.send(...));
//       // run now when connected and again after every (re)connection: subscriptions live here
//   client.onState(state => ...)                    // 'connecting', 'connected', 'disconnected', 'error'
//
// Requests are matched to their answers by "commandId"; each has a time-out, its command's
// (requestTimeout below) unless the request names one ({ timeoutMs }; NO_TIMEOUT waits for as long
// as the connection lasts). While the connection is down requests wait (at most MAX_QUEUED); when
// it drops, every request that went out and had no answer yet fails.
// After a drop the client reconnects, to window.casRecoveryPort when the shell has set a usable
// one, else to the port it started with, and runs every standing task again.

const RECONNECT_FIRST_MS = 250;
const RECONNECT_MAX_MS = 2000;
const MAX_QUEUED = 200;
const DEFAULT_TIMEOUT_MS = 15000;
export const NO_TIMEOUT = 0;
// A loudspeaker answers a set once it took the value, or the program gives up on it after its
// lock-step time-out (at most 60 s): the page waits longer than that.
const LOUDSPEAKER_SET_MS = 75000;
// Loading, importing or emptying a large venue keeps the program busy for a while.
const LONG_WORK_MS = 300000;

// The commands that do not answer within the usual time: those that show one of the program's
// file dialogs answer once the user has chosen there (minutes later, maybe), so they wait without
// end; the others answer once their long work is done.
const COMMAND_TIMEOUTS = new Map([
    ['FILE_MANAGEMENT SAVE_CONFIG_AS', NO_TIMEOUT],
    ['FILE_MANAGEMENT OPEN_CONFIG', NO_TIMEOUT],
    ['FILE_MANAGEMENT SAVE_EVENT_LOG_TO_FILE', NO_TIMEOUT],
    ['SGF_IMPORT IMPORT_SGF', NO_TIMEOUT],
    ['PARAMETER SET_PARAMETER', LOUDSPEAKER_SET_MS],
    ['FILE_MANAGEMENT LOAD_CONFIG', LONG_WORK_MS],
    ['FILE_MANAGEMENT IMPORT_OPEN_CONFIG', LONG_WORK_MS],
    ['FILE_MANAGEMENT NEW_CONFIG', LONG_WORK_MS],
    ['FILE_MANAGEMENT SAVE_CONFIG', LONG_WORK_MS],
    ['SGF_IMPORT IMPORT_GROUP', LONG_WORK_MS],
    ['SGF_IMPORT IMPORT_VENUE', LONG_WORK_MS],
    ['SGF_IMPORT APPLY_REFRESH', LONG_WORK_MS],
    ['CLOUD_UPDATER APPLY_FIRMWARE_UPDATE', LONG_WORK_MS]
]);

// The usual wait. A test that must see a request outlast it may shorten it (never lengthen it)
// through globalThis.casRequestTimeoutMs.
function usualTimeout() {
    const shorter = Number(globalThis.casRequestTimeoutMs);
    return Number.isInteger(shorter) && shorter > 0 && shorter < DEFAULT_TIMEOUT_MS ? shorter : DEFAULT_TIMEOUT_MS;
}

// How long a request of this topic and command waits for its answer (NO_TIMEOUT: no limit).
export function requestTimeout(topic, data) {
    const command = String((data && data.command) || '');
    const known = COMMAND_TIMEOUTS.get(`${String(topic).toUpperCase()} ${command}`);
    return known === undefined ? usualTimeout() : known;
}

export class RequestError extends Error {
    constructor(status, message, data) {
        super(message);
        this.name = 'RequestError';
        this.status = status;
        this.data = data || {};
    }
}

// The program's own words for a refusal, with its status.
function refusalText(status, data) {
    const words = typeof data.message === 'string' && data.message ? data.message
        : typeof data.error === 'string' && data.error ? data.error : 'The program refused the request';
    return `${words} (status ${status})`;
}

export function parsePort(text) {
    if (typeof text !== 'string' && typeof text !== 'number')
        return 0;
    const trimmed = String(text).trim();
    if (!/^[0-9]{1,5}$/.test(trimmed))
        return 0;
    const port = parseInt(trimmed, 10);
    return port > 0 && port <= 65535 ? port : 0;
}

// What a push is about: the kind of news its data names.
function pushKind(data) {
    return String(data.publishType || data.updateType || data.command || '');
}

export class ControlClient {
    constructor() {
        this.port = 0;
        this.secret = '';
        this.socket = null;
        this.connectionId = '';
        this.nextCommandId = 1;
        this.pending = new Map(); // commandId -> {resolve, reject, timer, topic, command}
        this.queued = [];         // messages made while the connection was down
        this.reconnectDelay = RECONNECT_FIRST_MS;
        this.reconnectTimer = 0;
        this.pushHandlers = new Map(); // "TOPIC kind" -> Set of handlers; "TOPIC *" for every kind
        this.standingTasks = new Set();
        this.stateHandlers = new Set();
        this.state = 'connecting';
        this.stateDetail = '';
        this.frameHandlers = new Set();
    }

    start({ port, secret }) {
        this.port = port;
        this.secret = secret || '';
        this.connect();
    }

    // After a drop the shell may have told the page where the control API moved to.
    currentPort() {
        return parsePort(window.casRecoveryPort) || this.port;
    }

    setState(state, detail) {
        this.state = state;
        this.stateDetail = detail || '';
        for (const handler of this.stateHandlers)
            handler(state, this.stateDetail);
    }

    onState(handler) {
        this.stateHandlers.add(handler);
        handler(this.state, this.stateDetail || '');
        return () => this.stateHandlers.delete(handler);
    }

    // Every frame as it arrives (the console view shows them).
    onFrame(handler) {
        this.frameHandlers.add(handler);
        return () => this.frameHandlers.delete(handler);
    }

    connect() {
        this.reconnectTimer = 0;
        const port = this.currentPort();
        if (!port) {
            this.setState('error', 'No control API port');
            console.error('No control API port in the address');
            return;
        }
        this.connectionId = '';
        this.setState('connecting', String(port));
        let ws;
        try {
            ws = new WebSocket(`ws://127.0.0.1:${port}/?secret=${encodeURIComponent(this.secret)}`);
        } catch (e) {
            console.error('Cannot open the control API connection', e);
            this.scheduleReconnect();
            return;
        }
        this.socket = ws;
        ws.onmessage = event => {
            if (ws === this.socket)
                this.receiveFrame(event.data, port);
        };
        ws.onclose = () => {
            if (ws !== this.socket)
                return;
            this.socket = null;
            this.connectionId = '';
            this.failPending('The connection to the program was lost before the answer came');
            this.setState('disconnected', String(port));
            this.scheduleReconnect();
        };
        ws.onerror = () => {
            // onclose follows and reconnects
        };
    }

    scheduleReconnect() {
        if (this.reconnectTimer)
            return;
        const delay = this.reconnectDelay;
        this.reconnectDelay = Math.min(this.reconnectDelay * 2, RECONNECT_MAX_MS);
        this.reconnectTimer = window.setTimeout(() => this.connect(), delay);
    }

    isOpen() {
        return !!this.connectionId && !!this.socket && this.socket.readyState === WebSocket.OPEN;
    }

    // The requests that went out before the drop will get no answer; those still queued go out
    // with the next connection.
    failPending(text) {
        for (const [commandId, entry] of Array.from(this.pending)) {
            if (!entry.sent)
                continue;
            this.pending.delete(commandId);
            window.clearTimeout(entry.timer);
            entry.reject(new RequestError(0, text));
        }
    }

    message(topic, data) {
        return { topic, commandId: String(this.nextCommandId++), data: data || {} };
    }

    // A request whose answer is awaited; `timeoutMs` (NO_TIMEOUT for none) replaces the command's own.
    request(topic, data, { timeoutMs } = {}) {
        const message = this.message(topic, data);
        const command = String((data && data.command) || '');
        const limit = timeoutMs === undefined ? requestTimeout(topic, data) : timeoutMs;
        return new Promise((resolve, reject) => {
            const timer = limit > 0 && isFinite(limit) ? window.setTimeout(() => {
                if (!this.pending.delete(message.commandId))
                    return;
                this.queued = this.queued.filter(waiting => waiting !== message);
                const seconds = Math.round(limit / 100) / 10;
                reject(new RequestError(0, `No answer from the program to ${command || topic} within ${seconds} s`));
            }, limit) : 0;
            this.pending.set(message.commandId, { resolve, reject, timer });
            this.dispatch(message);
        });
    }

    // A command that never answers (subscriptions of the parameter topic, preset commands).
    send(topic, data) {
        this.dispatch(this.message(topic, data));
    }

    dispatch(message) {
        if (this.isOpen()) {
            this.transmit(message);
            return;
        }
        // While the connection is down requests wait, the oldest giving way when too many pile up.
        this.queued.push(message);
        if (this.queued.length > MAX_QUEUED) {
            const dropped = this.queued.shift();
            const entry = this.pending.get(dropped.commandId);
            if (entry) {
                this.pending.delete(dropped.commandId);
                window.clearTimeout(entry.timer);
                entry.reject(new RequestError(0, 'Not sent: the connection to the program is down'));
            }
        }
    }

    transmit(message) {
        const entry = this.pending.get(message.commandId);
        if (entry)
            entry.sent = true;
        message.connectionId = this.connectionId;
        const text = JSON.stringify(message);
        for (const handler of this.frameHandlers)
            handler('out', message);
        this.socket.send(text);
    }

    receiveFrame(text, port) {
        let frame;
        try {
            frame = JSON.parse(text);
        } catch (e) {
            console.error('Unreadable frame from the control API', e);
            return;
        }
        if (!frame || typeof frame !== 'object')
            return;
        if (typeof frame.connectionId === 'string' && !this.connectionId && frame.type !== 'batched') {
            this.connectionId = frame.connectionId;
            this.onConnected(port);
            return;
        }
        const messages = frame.type === 'batched' && Array.isArray(frame.messages) ? frame.messages : [frame];
        for (const message of messages)
            if (message && typeof message === 'object')
                this.receiveMessage(message);
    }

    receiveMessage(message) {
        for (const handler of this.frameHandlers)
            handler('in', message);
        const data = message.data && typeof message.data === 'object' ? message.data : {};
        const commandId = typeof message.commandId === 'string' ? message.commandId : '';
        if (commandId) {
            const entry = this.pending.get(commandId);
            if (!entry)
                return; // an answer nobody waits for (a command sent without awaiting)
            this.pending.delete(commandId);
            window.clearTimeout(entry.timer);
            const status = typeof message.status === 'number' ? message.status : 0;
            if (status >= 200 && status < 300)
                entry.resolve({ status, data });
            else
                entry.reject(new RequestError(status, refusalText(status, data), data));
            return;
        }
        const topic = String(message.topic || '').toUpperCase();
        const kind = pushKind(data);
        // After the answers before it in the frame have reached their callers: an answer resolves
        // its promise, whose callback runs as a microtask, and a push that came after the answer
        // (a value newer than the one it read) must not be overwritten by it.
        queueMicrotask(() => {
            this.deliver(`${topic} ${kind}`, data);
            this.deliver(`${topic} *`, data);
        });
    }

    deliver(key, data) {
        const handlers = this.pushHandlers.get(key);
        if (!handlers)
            return;
        for (const handler of handlers) {
            try {
                handler(data);
            } catch (e) {
                console.error('A push handler failed', key, e);
            }
        }
    }

    onPush(topic, kind, handler) {
        const key = `${topic.toUpperCase()} ${kind || '*'}`;
        if (!this.pushHandlers.has(key))
            this.pushHandlers.set(key, new Set());
        this.pushHandlers.get(key).add(handler);
        return () => {
            const handlers = this.pushHandlers.get(key);
            if (handlers)
                handlers.delete(handler);
        };
    }

    // A task run on every connection (subscriptions, first reads); run at once when connected.
    standing(task) {
        this.standingTasks.add(task);
        if (this.isOpen())
            task();
        return () => this.standingTasks.delete(task);
    }

    onConnected(port) {
        this.reconnectDelay = RECONNECT_FIRST_MS;
        this.setState('connected', String(port));
        const waiting = this.queued;
        this.queued = [];
        for (const task of this.standingTasks) {
            try {
                task();
            } catch (e) {
                console.error('A subscription could not be made', e);
            }
        }
        for (const message of waiting)
            this.transmit(message);
    }
}

export const client = new ControlClient();
