// <mv-details>: one device (a loudspeaker found on the network, or a simulated one) with
// what the program knows of it, its network settings (SET_NETWORK_INFO) and its parameters, each
// read through its description and edited by its control law (paramcontrol.js). Set `guid` to
// choose the device; the element raises "close" when the user closes it.

import { store } from '../../core/store.js';
import { h, setText, clear, uid, text, field } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { setNetworkInfo, stateName, startDiscovery } from '../../sources/discovery.js';
import { modelName, startSimulated } from '../../sources/simulated.js';
import { ParamControl } from './paramcontrol.js';

// The parameters shown, by group: the loudspeakers of the program's families share these paths.
// The program describes the parameters of its simulated devices (GET_PARAMETER_INFO), not those of
// a loudspeaker it only found on the network: for such a one the description comes from a
// simulated device of the same model, else from the law each parameter has in those families.
const TEXT = { kind: 'text' };
export const PARAMETER_GROUPS = [
    { title: 'Identity', parameters: [
        { path: '/configuration/device/name', label: 'Name', law: TEXT },
        { path: '/configuration/device/label', label: 'Label', law: TEXT },
        { path: '/configuration/device/location', label: 'Location', law: TEXT }
    ] },
    { title: 'Output', parameters: [
        { path: '/Audio/User/Gain/Actual Total Level', label: 'Gain',
            law: { kind: 'number', min: -100, max: 20, step: 0.1, unit: 'dB' } },
        { path: '/Audio/User/Gain/Mute', label: 'Mute', law: { kind: 'switch', off: 'UnMuted', on: 'Muted' } },
        { path: '/Audio/User/Gain/Polarity', label: 'Polarity',
            law: { kind: 'switch', off: 'Not Inverted', on: 'Inverted' } }
    ] },
    { title: 'Delay', parameters: [
        { path: '/Audio/User/Delay/Enable', label: 'Delay', law: { kind: 'switch', off: 'Disabled', on: 'Enabled' } },
        { path: '/Audio/User/Delay/Total Actual ms', label: 'Delay time',
            law: { kind: 'number', min: 0, max: 2000, step: 0.01, unit: 'ms' } },
        { path: '/Audio/User/Delay/Actual Ambient TempC', label: 'Air temperature',
            law: { kind: 'number', min: -40, max: 70, step: 0.01, unit: '\u00b0C' } }
    ] }
];

class DeviceDetails extends HTMLElement {
    constructor() {
        super();
        this.current = '';
        this.controls = [];
        this.headingId = uid('details');
    }

    get guid() {
        return this.current;
    }

    set guid(value) {
        const guid = value ? String(value) : '';
        if (guid === this.current)
            return;
        this.current = guid;
        if (this.isConnected)
            this.build();
    }

    connectedCallback() {
        startDiscovery();
        startSimulated();
        if (!this.watching) {
            this.watching = [store.watch('devices', changed => this.refresh(changed)),
                store.watch('simulated', changed => this.refresh(changed))];
        }
        this.build();
    }

    disconnectedCallback() {
        this.stopControls();
    }

    focusHeading() {
        if (this.heading)
            this.heading.focus();
    }

    record() {
        return store.get('devices', this.current) || store.get('simulated', this.current) || null;
    }

    isNetworkDevice() {
        return !!store.get('devices', this.current);
    }

    // Who can describe this device's parameters: the device itself, then its simulated partner,
    // then any simulated device of its model.
    describers() {
        const guids = [this.current];
        const record = store.get('devices', this.current);
        if (!record)
            return guids;
        if (record.matched && record.matchedGuid && store.get('simulated', record.matchedGuid))
            guids.push(record.matchedGuid);
        for (const [guid, device] of store.all('simulated'))
            if (device.className === record.className && !guids.includes(guid))
                guids.push(guid);
        return guids;
    }

    stopControls() {
        for (const control of this.controls)
            control.stop();
        this.controls = [];
    }

    build() {
        this.stopControls();
        clear(this);
        this.builtFor = this.current;
        if (!this.current)
            return;
        const record = this.record() || {};
        this.heading = h('h3', { id: this.headingId, tabindex: '-1' }, text(record.name) || this.current);
        this.summary = h('dl', { class: 'summary' });
        const owner = () => text((this.record() || {}).name);
        const groups = PARAMETER_GROUPS.map(group => {
            const controls = group.parameters.map(parameter => new ParamControl({ guid: this.current,
                path: parameter.path, label: parameter.label, owner, law: parameter.law,
                describers: () => this.describers() }));
            this.controls.push(...controls);
            return h('fieldset', { class: 'param-group' }, h('legend', {}, group.title),
                controls.map(control => control.element));
        });
        this.networkSlot = h('div', { class: 'network-slot' });
        this.network = null;
        this.appendChild(h('section', { class: 'details', 'aria-labelledby': this.headingId },
            h('div', { class: 'details-head' }, this.heading,
                h('button', { type: 'button', onclick: () => this.dispatchEvent(new Event('close')) }, 'Close details')),
            this.summary,
            this.networkSlot,
            h('h4', {}, 'Parameters'),
            groups));
        this.showNetwork();
        this.showSummary();
        for (const control of this.controls)
            control.start();
    }

    // A loudspeaker that leaves the network for a while keeps its details (and what the user typed).
    refresh(changed) {
        if (!this.current || !changed.has(this.current))
            return;
        if (this.builtFor !== this.current) {
            this.build();
            return;
        }
        const record = this.record();
        if (record)
            setText(this.heading, text(record.name) || this.current);
        this.showSummary();
        this.showNetwork();
    }

    // The network settings, for a loudspeaker on the network.
    showNetwork() {
        if (this.isNetworkDevice() && !this.network) {
            this.network = this.networkForm();
            this.networkSlot.appendChild(this.network.element);
        }
        this.networkSlot.hidden = !this.isNetworkDevice();
    }

    showSummary() {
        const record = this.record();
        if (!record) {
            this.summary.replaceChildren(h('dt', {}, 'State'), h('dd', {}, 'No longer known to the program'));
            return;
        }
        const network = this.isNetworkDevice();
        const rows = network ? [
            ['Model', record.model || record.className],
            ['Class', record.className],
            ['Manufacturer', record.manufacturer],
            ['Address', record.ip],
            ['MAC', record.mac],
            ['Firmware', record.version],
            ['Serial number', record.serialNumber],
            ['State', `${stateName(record)}${record.deviceState ? `, ${record.deviceState}` : ''}`],
            ['Paired with', record.matched ? record.matchedGuid : 'Not paired']
        ] : [
            ['Model', modelName(record.className)],
            ['Class', record.className],
            ['Label', record.label],
            ['Location', record.location],
            ['Online', record.online ? 'Yes' : 'No'],
            ['Paired with', record.matched ? record.matchedGuid : 'Not paired']
        ];
        this.summary.replaceChildren(...rows.flatMap(([term, value]) => [h('dt', {}, term), h('dd', {}, text(value))]));
    }

    networkForm() {
        const record = this.record() || {};
        const entry = (label, value) => {
            const input = h('input', { type: 'text', value: text(value), spellcheck: 'false', autocomplete: 'off' });
            return { input, element: field(label, input) };
        };
        const ip = entry('IP address', record.ip);
        const subnet = entry('Subnet mask', record.subnet);
        const gateway = entry('Gateway', record.gateway);
        const dhcpId = uid('net');
        const dhcp = h('input', { type: 'checkbox', id: dhcpId, checked: !!record.dhcp });
        const guid = this.current;
        const outcome = new Outcome('', () => `Network settings of ${text((this.record() || {}).name)}`);
        const form = h('form', { novalidate: true, class: 'network-form' },
            h('fieldset', {}, h('legend', {}, 'Network settings'),
                ip.element, subnet.element, gateway.element,
                h('div', { class: 'field check' }, dhcp, h('label', { for: dhcpId }, 'Address by DHCP')),
                h('button', { type: 'submit' }, 'Apply network settings'),
                outcome.element));
        form.addEventListener('submit', event => {
            event.preventDefault();
            const now = this.record() || {};
            outcome.track(setNetworkInfo({ guid, mac: text(now.mac), ip: ip.input.value.trim(),
                subnetMask: subnet.input.value.trim(), gateway: gateway.input.value.trim(), dhcp: dhcp.checked }), {
                busy: 'Sending the network settings…',
                done: reply => text(reply.data.message) || 'Sent'
            });
        });
        return { element: form };
    }
}

customElements.define('mv-details', DeviceDetails);
