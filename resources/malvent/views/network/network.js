// <mv-network>: where the program listens for loudspeakers and how it discovers them: the host's
// network interfaces (LIST_INTERFACES) with listening by interface, by address and on all of
// them; the listeners the program announces; the discovery and keep-alive intervals, the reply
// time-out, a discovery now and a discovery sent to a port.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, uid, text, field } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { startDiscovery, listInterfaces, command } from '../../sources/discovery.js';

function numberInput(value, min, max) {
    return h('input', { type: 'number', min: String(min), max: String(max), step: '1', value: String(value) });
}

// A whole number in range, or an error in words.
function wholeNumber(input, label, min, max) {
    const value = Number(input.value);
    if (input.value.trim() === '' || !Number.isInteger(value) || value < min || value > max)
        throw new Error(`${label}: enter a whole number from ${min} to ${max}`);
    return value;
}

function yesNo(value) {
    return value ? 'Yes' : 'No';
}

class NetworkView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startDiscovery();

        this.port = numberInput(0, 0, 65535);
        this.interfaceOutcome = new Outcome();
        this.hostName = h('p', { class: 'hint' });
        this.interfaceRows = h('tbody');
        this.listenerRows = h('tbody');
        this.noListeners = h('p', { class: 'hint' }, 'No listener announced since this page connected.');
        const refresh = h('button', { type: 'button', onclick: () => this.refresh() }, 'List interfaces');

        this.appendChild(h('section', { class: 'view network-view', 'aria-labelledby': 'network-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'network-title' }, 'Network')),
            h('section', { class: 'panel', 'aria-labelledby': 'interfaces-title' },
                h('h3', { id: 'interfaces-title' }, 'Interfaces'),
                h('div', { class: 'chooser' }, refresh, field('Listener port', this.port, '0: any free port')),
                this.hostName,
                h('table', { class: 'plain', 'aria-label': 'Interfaces' },
                    h('thead', {}, h('tr', {}, ['Name', 'MAC', 'IPv4', 'IPv6', 'Subnet mask', 'Gateway', 'DHCP', 'Up', 'Actions']
                        .map(title => h('th', { scope: 'col' }, title)))),
                    this.interfaceRows),
                h('div', { class: 'actions-row' },
                    h('button', { type: 'button', onclick: () => this.allInterfaces(true) }, 'Listen on all interfaces'),
                    h('button', { type: 'button', onclick: () => this.allInterfaces(false) }, 'Stop listening on all')),
                this.interfaceOutcome.element,
                this.addInterfaceForm()),
            h('section', { class: 'panel', 'aria-labelledby': 'listeners-title' },
                h('h3', { id: 'listeners-title' }, 'Listeners'),
                h('table', { class: 'plain', 'aria-label': 'Listeners' },
                    h('thead', {}, h('tr', {}, ['Address', 'Port', 'Actions'].map(title => h('th', { scope: 'col' }, title)))),
                    this.listenerRows),
                this.noListeners),
            h('section', { class: 'panel', 'aria-labelledby': 'discovery-title' },
                h('h3', { id: 'discovery-title' }, 'Discovery'),
                this.settingForm('Discovery interval', 'ms', 'SET_DISCO_INTERVAL', 'interval', 0, 60000,
                    '0 or 2000 to 60000'),
                this.settingForm('Keep-alive interval', 'ms', 'SET_KEEP_ALIVE_INTERVAL', 'interval', 0, 60000,
                    '0 or 1000 to 60000'),
                this.settingForm('Reply time-out', 'ms', 'SET_REPLY_TIMEOUT', 'timeout', 0, 60000, '0 or 1000 to 60000'),
                this.discoverNow(),
                this.sendDisco())));

        store.watch('interfaces', () => this.render());
        store.watch('listeners', () => this.render());
        this.render();
        this.refresh();
    }

    refresh() {
        this.interfaceOutcome.track(listInterfaces(), { busy: 'Listing the interfaces…', done: '' });
    }

    listenerPort() {
        return wholeNumber(this.port, 'Listener port', 0, 65535);
    }

    // Runs a command of the discovery topic with its outcome shown beside it.
    issue(outcome, name, fields, after) {
        let values;
        try {
            values = typeof fields === 'function' ? fields() : fields;
        } catch (error) {
            outcome.fail(error);
            return;
        }
        outcome.track(command(name, values), {
            busy: 'Sending…', done: reply => {
                const words = text(reply.data.message) || 'Done';
                if (after)
                    after(reply);
                return reply.data.error ? `${words}; ${reply.data.error}` : words;
            }
        });
    }

    render() {
        if (!this.shown())
            return;
        const known = store.get('interfaces', 'host');
        setText(this.hostName, known ? `Host: ${known.hostName}` : '');
        const interfaces = known ? known.interfaces : [];
        this.interfaceRows.replaceChildren(...interfaces.map(entry => {
            const mac = text(entry._mac);
            return h('tr', {},
                h('th', { scope: 'row' }, text(entry._name)), h('td', {}, mac), h('td', {}, text(entry._ipv4)),
                h('td', {}, text(entry._ipv6)),
                h('td', {}, text(entry._subnetMask)), h('td', {}, text(entry._gateway)), h('td', {}, yesNo(entry._dhcp)),
                h('td', {}, yesNo(entry._isUp)),
                h('td', { class: 'actions' },
                    h('button', { type: 'button', onclick: () => this.issue(this.interfaceOutcome, 'ADD_INTERFACE_BY_MAC',
                        () => ({ mac, port: this.listenerPort() })) }, 'Listen'),
                    h('button', { type: 'button', onclick: () => this.issue(this.interfaceOutcome,
                        'REMOVE_INTERFACE_BY_MAC', { mac }) }, 'Stop listening')));
        }));
        const listeners = Array.from(store.all('listeners').values());
        this.listenerRows.replaceChildren(...listeners.map(listener => h('tr', {},
            h('th', { scope: 'row' }, text(listener.ip)), h('td', {}, text(listener.port)),
            h('td', { class: 'actions' }, h('button', { type: 'button', onclick: () => this.issue(this.interfaceOutcome,
                'REMOVE_INTERFACE', { ip: listener.ip, port: listener.port }) }, 'Remove')))));
        this.noListeners.hidden = listeners.length > 0;
    }

    allInterfaces(listen) {
        if (listen)
            this.issue(this.interfaceOutcome, 'ADD_ALL_INTERFACES', () => ({ port: this.listenerPort() }));
        else
            this.issue(this.interfaceOutcome, 'REMOVE_ALL_INTERFACES', {});
    }

    addInterfaceForm() {
        const ip = h('input', { type: 'text', spellcheck: 'false', autocomplete: 'off' });
        const port = numberInput(0, 0, 65535);
        const subnet = h('input', { type: 'text', value: '255.255.255.0', spellcheck: 'false', autocomplete: 'off' });
        const dhcpId = uid('net');
        const dhcp = h('input', { type: 'checkbox', id: dhcpId });
        const mac = h('input', { type: 'text', spellcheck: 'false', autocomplete: 'off' });
        const gateway = h('input', { type: 'text', spellcheck: 'false', autocomplete: 'off' });
        const outcome = new Outcome();
        const form = h('form', { novalidate: true, class: 'interface-form' },
            h('fieldset', {}, h('legend', {}, 'Listen on an address'),
                field('IP address', ip), field('Port', port), field('Subnet mask', subnet),
                h('div', { class: 'field check' }, dhcp, h('label', { for: dhcpId }, 'DHCP')),
                field('MAC', mac, 'optional'), field('Gateway', gateway, 'optional, with a MAC'),
                h('button', { type: 'submit' }, 'Add interface'),
                h('button', { type: 'button', onclick: () => this.issue(outcome, 'REMOVE_INTERFACE', () => {
                    if (!ip.value.trim())
                        throw new Error('Enter the IP address to stop listening on');
                    return { ip: ip.value.trim(), port: wholeNumber(port, 'Port', 0, 65535) };
                }) }, 'Remove interface'),
                outcome.element));
        form.addEventListener('submit', event => {
            event.preventDefault();
            this.issue(outcome, 'ADD_INTERFACE', () => {
                if (!ip.value.trim())
                    throw new Error('Enter the IP address to listen on');
                const fields = { ip: ip.value.trim(), port: wholeNumber(port, 'Port', 0, 65535),
                    subnet: subnet.value.trim(), dhcp: dhcp.checked };
                if (mac.value.trim()) {
                    fields.mac = mac.value.trim();
                    fields.gateway = gateway.value.trim();
                }
                return fields;
            });
        });
        return form;
    }

    settingForm(label, unit, name, key, min, max, hint) {
        const input = numberInput('', min, max);
        const outcome = new Outcome();
        const form = h('form', { novalidate: true, class: 'inline-form' }, field(`${label} (${unit})`, input, hint),
            h('button', { type: 'submit' }, `Set ${label.toLowerCase()}`), outcome.element);
        form.addEventListener('submit', event => {
            event.preventDefault();
            this.issue(outcome, name, () => ({ [key]: wholeNumber(input, label, min, max) }));
        });
        return form;
    }

    discoverNow() {
        const outcome = new Outcome();
        return h('div', { class: 'inline-form' },
            h('button', { type: 'button', onclick: () => this.issue(outcome, 'DO_NET_DISCOVERY', { force: true }) },
                'Discover now'),
            outcome.element);
    }

    sendDisco() {
        const port = numberInput(4197, 1, 65535);
        const outcome = new Outcome();
        const form = h('form', { novalidate: true, class: 'inline-form' }, field('Discovery port', port),
            h('button', { type: 'submit' }, 'Send discovery'), outcome.element);
        form.addEventListener('submit', event => {
            event.preventDefault();
            this.issue(outcome, 'SEND_DISCO', () => ({ port: wholeNumber(port, 'Discovery port', 1, 65535) }));
        });
        return form;
    }
}

customElements.define('mv-network', NetworkView);
