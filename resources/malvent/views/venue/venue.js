// <mv-venue>: the venue a sound engineer designs: its system groups with their positions and
// speakers as a tree, the positions on a plan by their x/y in their group's colour (dragged to
// move), the user groups, and the loudspeakers on the network, each assigned to a speaker by
// dragging it onto the speaker or choosing it in the speaker's panel. The panel beside the plan
// holds what is chosen with its edits, each asked of the program's check first. After a project is
// loaded, the speakers whose recorded loudspeaker is on the network are paired again, once the user
// said whether the project's values or the loudspeakers' count.
// Renders from the store's venue collections (sources/venue.js), "simulated", "devices" and the
// capability library's "speakerTypes" and "groupTypes"; everything follows the program's pushes.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, setAttr, text } from '../../core/dom.js';
import { Outcome, announce, errorText } from '../../core/feedback.js';
import { VirtualTable } from '../../core/virtualtable.js';
import { problemsList } from '../../sources/problems.js';
import { startCapabilities, MAINS, SUBS } from '../../sources/capabilities.js';
import {
    startVenue, sectionsOf, sectionOrder, movePosition, assign, pairedWith, isOnline, partnerOf, awaitingPairing,
    pairAgain
} from '../../sources/venue.js';
import { VenueTree } from './tree.js';
import { VenuePlan, colourOf } from './plan.js';
import { makePanel, stillThere, groupKindName, CONFIGURATIONS } from './panels.js';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const DRAG_START = 4; // pixels the pointer moves before a press becomes a drag
const VENUE_COLLECTIONS = ['venue', 'venueGroups', 'venuePositions', 'venueSpeakers', 'venueUserGroups', 'simulated',
    'speakerTypes', 'groupTypes'];

function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
}

// The view's stylesheet, once per document.
function useStyles() {
    const href = new URL('./venue.css', import.meta.url).href;
    if (!document.querySelector(`link[href="${href}"]`))
        document.head.appendChild(h('link', { rel: 'stylesheet', href }));
}

class VenueView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        useStyles();
        startCapabilities();
        startVenue();
        this.choice = null;
        this.panel = null;
        this.filter = '';
        this.answered = new Set(); // speakers whose pairing question was answered
        this.pairingChoice = null; // {receive, groups}: the answer, for the venue it was given for
        this.pairingRunning = false;
        this.renderQueued = false;
        this.partnersShown = new Map(); // loudspeaker -> what a speaker's entry shows of it

        this.count = h('p', { class: 'count', role: 'status' });
        this.problems = problemsList();
        const newGroup = h('button', { type: 'button', onclick: () => this.choose('newGroup', '') }, 'New system group');
        const newUserGroup = h('button', { type: 'button', onclick: () => this.choose('newUserGroup', '') },
            'New user group');
        this.pairing = this.makePairing();
        this.tree = new VenueTree({ label: 'System groups', choose: (kind, id) => this.choose(kind, id) });
        this.userTree = new VenueTree({ label: 'User groups', choose: (kind, id) =>
            this.choose(kind === 'member' ? 'speaker' : kind, id) });
        this.tree.onToggle = () => this.render();
        this.userTree.onToggle = () => this.render();
        const openAll = open => () => {
            const snapshot = this.snapshot();
            this.tree.setAllOpen(this.treeEntries(snapshot), open);
            this.userTree.setAllOpen(this.userTreeEntries(snapshot), open);
            this.render();
        };
        const treeActions = h('div', { class: 'actions-row tree-actions' },
            h('button', { type: 'button', onclick: openAll(true) }, 'Open all'),
            h('button', { type: 'button', onclick: openAll(false) }, 'Close all'));
        this.noGroups = h('p', { class: 'hint' }, 'No system groups yet.');
        this.noUserGroups = h('p', { class: 'hint' }, 'No user groups yet.');
        this.plan = new VenuePlan({
            select: id => (id ? this.choose('position', id) : this.choose(null, '')),
            move: (position, x, y) => movePosition(position, x, y),
            isSelected: id => !!this.choice && this.choice.kind === 'position' && this.choice.id === id,
            speakerState: id => this.speakerState(id)
        });
        this.panelSlot = h('div', { class: 'venue-panel-slot' });
        this.palette = this.makePalette();

        this.appendChild(h('section', { class: 'view venue-view', 'aria-labelledby': 'venue-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'venue-title' }, 'Venue'), this.count,
                h('div', { class: 'venue-actions' }, newGroup, newUserGroup)),
            this.problems,
            this.pairing.element,
            h('div', { class: 'venue-split' },
                h('div', { class: 'venue-structure', role: 'region', 'aria-label': 'Structure' }, treeActions,
                    h('h3', {}, 'System groups'), this.tree.element, this.noGroups,
                    h('h3', {}, 'User groups'), this.userTree.element, this.noUserGroups),
                h('div', { class: 'venue-plan', role: 'region', 'aria-label': 'Venue plan' }, this.plan.element),
                h('div', { class: 'venue-side' }, this.panelSlot, this.palette.element))));

        for (const name of VENUE_COLLECTIONS)
            store.watch(name, () => this.renderSoon());
        store.watch('devices', changed => this.devicesChanged(changed));
        this.render();
    }

    // ---- What is chosen ---------------------------------------------------------------------------
    choose(kind, id) {
        const same = this.choice && kind && this.choice.kind === kind && this.choice.id === id;
        this.choice = kind ? { kind, id } : null;
        if (!same) {
            this.panel = this.choice ? makePanel(this.choice, this.context()) : null;
            this.panelSlot.replaceChildren(...(this.panel ? [this.panel.element] : []));
        }
        if (kind === 'speaker' || kind === 'position')
            this.revealInTree(kind, id);
        this.tree.setSelected(kind, id);
        this.userTree.setSelected(kind === 'speaker' ? 'member' : kind, id);
        this.render();
        if (this.panel && !same)
            this.panel.focus();
    }

    revealInTree(kind, id) {
        const keys = [];
        if (kind === 'speaker') {
            const speaker = store.get('venueSpeakers', id);
            if (speaker)
                keys.push(VenueTree.keyOf('group', speaker.group), VenueTree.keyOf('position', speaker.position));
        } else if (kind === 'position') {
            const position = store.get('venuePositions', id);
            if (position)
                keys.push(VenueTree.keyOf('group', position.group));
        }
        this.tree.reveal(keys);
    }

    context() {
        return {
            select: (kind, id) => this.choose(kind, id),
            close: () => this.choose(null, ''),
            speakerName: id => this.speakerName(id),
            loudspeakerName: guid => this.loudspeakerName(guid),
            snapshot: () => this.snapshot()
        };
    }

    // ---- Names and states -------------------------------------------------------------------------
    speakerName(id) {
        const speaker = store.get('venueSpeakers', id);
        return speaker && speaker.name ? speaker.name : 'Speaker';
    }

    loudspeakerName(guid) {
        const record = guid ? store.get('devices', guid) : null;
        return record && record.name ? text(record.name) : guid || '';
    }

    speakerState(id) {
        if (!pairedWith(id))
            return '';
        return isOnline(id) ? 'online' : 'assigned';
    }

    // ---- The venue as it stands -------------------------------------------------------------------
    snapshot() {
        const root = store.get('venue', 'root') || { groups: [], userGroups: [] };
        const groups = [];
        for (const id of root.groups || []) {
            const group = store.get('venueGroups', id);
            if (!group)
                continue;
            const order = sectionOrder(group);
            const positions = [];
            for (const positionId of group.positions || []) {
                const position = store.get('venuePositions', positionId);
                if (!position)
                    continue;
                const sections = sectionsOf(position);
                positions.push({ position, sections, speakers: order.flatMap(section => sections[section]) });
            }
            groups.push({ group, positions });
        }
        const userGroups = (root.userGroups || []).map(id => store.get('venueUserGroups', id)).filter(Boolean);
        return { groups, userGroups };
    }

    speakerEntry(id, kind, model) {
        const paired = pairedWith(id);
        const state = this.speakerState(id);
        const record = paired ? store.get('devices', paired) : null;
        const assignment = paired ? [this.loudspeakerName(paired), record ? text(record.ip) : '',
            state === 'online' ? 'online' : 'offline'].filter(Boolean).join(' \u00b7 ') : 'no loudspeaker';
        if (paired)
            this.partnersShown.set(paired, this.partnerShows(record));
        return { kind, id, name: this.speakerName(id), meta: assignment,
            description: `${model || 'speaker'} \u00b7 ${assignment}`, state, children: [] };
    }

    treeEntries(snapshot) {
        return snapshot.groups.map(({ group, positions }) => {
            const speakers = positions.reduce((sum, entry) => sum + entry.speakers.length, 0);
            return {
                kind: 'group', id: group.id, name: text(group.name) || 'System group', colour: colourOf(group),
                meta: `${groupKindName(group.grouptype)} \u00b7 ${plural(positions.length, 'position', 'positions')} ` +
                    `\u00b7 ${plural(speakers, 'speaker', 'speakers')}` +
                    (CONFIGURATIONS[group.configuration] && group.configuration !== 'Invalid' ?
                        ` \u00b7 ${CONFIGURATIONS[group.configuration]}` : ''),
                children: positions.map(({ position, sections, speakers: list }) => ({
                    kind: 'position', id: position.id, name: text(position.name) || 'Position',
                    meta: [[MAINS, position.devicetypela], [SUBS, position.devicetypesub]]
                        .filter(([section]) => sections[section].length)
                        .map(([section, model]) => `${sections[section].length} \u00d7 ${text(model)}`).join(', ') ||
                        'no speakers',
                    children: list.map(id => this.speakerEntry(id, 'speaker',
                        sections[SUBS].includes(id) ? position.devicetypesub : position.devicetypela))
                }))
            };
        });
    }

    userTreeEntries(snapshot) {
        return snapshot.userGroups.map(group => ({
            kind: 'userGroup', id: group.id, name: text(group.name) || 'User group',
            meta: plural((group.speakers || []).length, 'speaker', 'speakers'),
            children: (group.speakers || []).filter(id => store.get('venueSpeakers', id)).map(id => {
                const speaker = store.get('venueSpeakers', id);
                const position = store.get('venuePositions', speaker.position) || {};
                const entry = this.speakerEntry(id, 'member', '');
                entry.meta = `${text(position.name)} \u00b7 ${entry.meta}`;
                entry.description = entry.meta;
                return entry;
            })
        }));
    }

    // Once for every collection the store tells of in one go: its watchers run one after another.
    renderSoon() {
        if (this.renderQueued)
            return;
        this.renderQueued = true;
        queueMicrotask(() => {
            this.renderQueued = false;
            this.render();
        });
    }

    render() {
        if (!this.shown())
            return;
        const snapshot = this.snapshot();
        if (this.choice && !stillThere(this.choice)) {
            this.choice = null;
            this.panel = null;
            this.panelSlot.replaceChildren();
        }
        this.tree.render(this.treeEntries(snapshot));
        this.userTree.render(this.userTreeEntries(snapshot));
        // An empty tree is no tree: its hint says so.
        this.noGroups.hidden = snapshot.groups.length > 0;
        this.tree.element.hidden = !this.noGroups.hidden;
        this.noUserGroups.hidden = snapshot.userGroups.length > 0;
        this.userTree.element.hidden = !this.noUserGroups.hidden;
        this.plan.render(snapshot);
        if (this.panel)
            this.panel.update(snapshot);
        this.showCount(snapshot);
        this.orderPalette();
        this.palette.table.update(this.palette.table.rendered.keys());
        this.updatePairing(snapshot);
    }

    showCount(snapshot) {
        let positions = 0, speakers = 0, assigned = 0, online = 0;
        for (const { positions: list } of snapshot.groups) {
            positions += list.length;
            for (const { speakers: ids } of list) {
                speakers += ids.length;
                for (const id of ids) {
                    const state = this.speakerState(id);
                    if (state)
                        ++assigned;
                    if (state === 'online')
                        ++online;
                }
            }
        }
        setText(this.count, `${plural(snapshot.groups.length, 'system group', 'system groups')}, ` +
            `${plural(positions, 'position', 'positions')}, ${plural(speakers, 'speaker', 'speakers')}; ` +
            `${assigned} assigned, ${online} online`);
    }

    // What a speaker's entry shows of its loudspeaker.
    partnerShows(record) {
        return record ? `${text(record.name)}\n${text(record.ip)}` : '';
    }

    // Only what a speaker shows of a loudspeaker (its name, its address) or the palette's order
    // makes the venue render; any other news only the palette's rows in sight.
    devicesChanged(changed) {
        if (!this.shown())
            return;
        let relevant = false;
        for (const guid of changed) {
            const record = store.get('devices', guid);
            const known = this.paletteNames && this.paletteNames.has(guid);
            if (!record || !known || this.paletteNames.get(guid) !== text(record.name) ||
                (partnerOf(guid) && this.partnersShown.get(guid) !== this.partnerShows(record))) {
                relevant = true;
                break;
            }
        }
        if (relevant) {
            this.renderSoon();
            return;
        }
        this.palette.table.update(changed);
    }

    // ---- The loudspeakers to assign ---------------------------------------------------------------
    makePalette() {
        const search = h('input', { type: 'search', id: 'venue-find', autocomplete: 'off', spellcheck: 'false' });
        search.addEventListener('input', () => {
            this.filter = search.value.trim().toLowerCase();
            this.orderPalette();
        });
        const table = new VirtualTable({
            label: 'Loudspeakers to assign',
            columns: ['Loudspeaker', 'Model', 'Speaker'],
            makeRow: guid => this.makeLoudspeakerRow(guid),
            updateRow: (row, guid) => this.updateLoudspeakerRow(row, guid)
        });
        const outcome = new Outcome('assign-outcome');
        const element = h('section', { class: 'venue-palette', 'aria-labelledby': 'venue-palette-title' },
            h('h3', { id: 'venue-palette-title' }, 'Loudspeakers'),
            h('p', { class: 'hint' }, 'Drag a loudspeaker onto a speaker to assign it.'),
            h('div', { class: 'field' }, h('label', { for: 'venue-find' }, 'Find a loudspeaker'), search),
            table.element, outcome.element);
        return { element, table, outcome };
    }

    orderPalette() {
        const keys = [];
        this.paletteNames = new Map();
        for (const [guid, record] of store.all('devices')) {
            this.paletteNames.set(guid, text(record.name));
            if (!this.filter || [record.name, record.model, record.ip].some(value =>
                text(value).toLowerCase().includes(this.filter)))
                keys.push(guid);
        }
        keys.sort((a, b) => collator.compare(this.paletteNames.get(a), this.paletteNames.get(b)) || (a < b ? -1 : 1));
        const signature = keys.join('\n');
        if (signature !== this.paletteSignature) {
            this.paletteSignature = signature;
            this.palette.table.setKeys(keys);
        }
    }

    makeLoudspeakerRow(guid) {
        const row = h('tr', { class: 'draggable', dataset: { guid, loudspeaker: guid } },
            h('th', { scope: 'row' }), h('td'), h('td'));
        row.addEventListener('pointerdown', event => this.startAssignDrag(event, row, guid));
        return row;
    }

    updateLoudspeakerRow(row, guid) {
        const record = store.get('devices', guid);
        if (!record)
            return;
        setText(row.cells[0], record.name);
        setText(row.cells[1], record.model || record.className);
        const partner = partnerOf(guid);
        setText(row.cells[2], partner && store.get('venueSpeakers', partner) ? this.speakerName(partner) : '');
        setAttr(row, 'data-connected', record.connected ? 'true' : 'false');
    }

    // A press on a loudspeaker's row that moves becomes a drag; let go over a speaker, it assigns.
    startAssignDrag(event, row, guid) {
        if (event.button !== 0)
            return;
        const start = { x: event.clientX, y: event.clientY };
        let ghost = null;
        let target = null;
        row.setPointerCapture(event.pointerId);
        const over = (x, y) => {
            const element = document.elementFromPoint(x, y);
            return element && element.closest ? element.closest('[data-drop-speaker]') : null;
        };
        const move = moveEvent => {
            if (!ghost) {
                if (Math.hypot(moveEvent.clientX - start.x, moveEvent.clientY - start.y) < DRAG_START)
                    return;
                ghost = h('div', { class: 'drag-ghost', 'aria-hidden': 'true' }, this.loudspeakerName(guid));
                document.body.appendChild(ghost);
            }
            ghost.style.left = `${moveEvent.clientX + 12}px`;
            ghost.style.top = `${moveEvent.clientY + 8}px`;
            const now = over(moveEvent.clientX, moveEvent.clientY);
            if (now !== target) {
                if (target)
                    target.classList.remove('drop-target');
                target = now;
                if (target)
                    target.classList.add('drop-target');
            }
        };
        const end = endEvent => {
            row.removeEventListener('pointermove', move);
            row.removeEventListener('pointerup', end);
            row.removeEventListener('pointercancel', end);
            if (target)
                target.classList.remove('drop-target');
            if (ghost)
                ghost.remove();
            if (ghost && target && endEvent.type === 'pointerup')
                this.assignDropped(target.getAttribute('data-drop-speaker'), guid);
        };
        row.addEventListener('pointermove', move);
        row.addEventListener('pointerup', end);
        row.addEventListener('pointercancel', end);
    }

    assignDropped(speakerId, guid) {
        if (!store.get('venueSpeakers', speakerId))
            return;
        const loudspeaker = this.loudspeakerName(guid);
        const speaker = this.speakerName(speakerId);
        this.palette.outcome.track(assign(speakerId, guid), {
            busy: `Assigning ${loudspeaker} to ${speaker}\u2026`,
            done: () => `${loudspeaker} is ${speaker}`,
            failed: error => announce(`${loudspeaker} was not assigned: ${errorText(error)}`)
        });
    }

    // ---- Pairing after a load ---------------------------------------------------------------------
    makePairing() {
        const words = h('p', {});
        const outcome = new Outcome('', () => 'Loudspeakers of the project');
        const send = h('button', { type: 'button', onclick: () => this.answerPairing(false) }, "Send the project's values");
        const receive = h('button', { type: 'button', onclick: () => this.answerPairing(true) },
            "Receive the loudspeakers' values");
        const later = h('button', { type: 'button', onclick: () => this.answerPairing(null) }, 'Not now');
        const element = h('section', { class: 'venue-pairing', role: 'region', 'aria-labelledby': 'venue-pairing-title' },
            h('h3', { id: 'venue-pairing-title' }, 'Loudspeakers of the project'), words,
            h('div', { class: 'actions-row' }, send, receive, later), outcome.element);
        element.hidden = true;
        return { element, words, outcome, buttons: [send, receive, later] };
    }

    waitingSpeakers() {
        return awaitingPairing().filter(speaker => !this.answered.has(speaker.id));
    }

    updatePairing(snapshot) {
        // A new venue (none of the groups the answer was given for) is asked again.
        if (this.pairingChoice && !snapshot.groups.some(({ group }) => this.pairingChoice.groups.has(group.id))) {
            this.pairingChoice = null;
            this.answered.clear();
        }
        const waiting = this.waitingSpeakers();
        if (this.pairingChoice && this.pairingChoice.receive !== null && waiting.length && !this.pairingRunning) {
            this.pair(waiting, this.pairingChoice.receive);
            return;
        }
        const asking = !this.pairingChoice && waiting.length > 0;
        if (asking)
            setText(this.pairing.words, `${plural(waiting.length, 'speaker', 'speakers')} of this venue ` +
                `${waiting.length === 1 ? 'names a loudspeaker that is' : 'name loudspeakers that are'} on the ` +
                'network. Pair them again with the values of the project or of the loudspeakers?');
        for (const button of this.pairing.buttons)
            button.hidden = !asking;
        this.pairing.element.hidden = !asking && !this.pairingRunning && !this.pairing.outcome.element.textContent;
    }

    answerPairing(receive) {
        const waiting = this.waitingSpeakers();
        const groups = new Set(this.snapshot().groups.map(({ group }) => group.id));
        this.pairingChoice = { receive, groups };
        if (receive === null) {
            for (const speaker of waiting)
                this.answered.add(speaker.id);
            this.pairing.element.hidden = true;
            return;
        }
        this.pair(waiting, receive);
    }

    pair(speakers, receive) {
        for (const speaker of speakers)
            this.answered.add(speaker.id);
        this.pairingRunning = true;
        this.pairing.element.hidden = false;
        for (const button of this.pairing.buttons)
            button.hidden = true;
        const count = plural(speakers.length, 'speaker', 'speakers');
        this.pairing.outcome.track(pairAgain(speakers, receive).then(failures => {
            if (failures.length)
                throw new Error(`${failures.length} of ${count} not paired: ${failures.join('; ')}`);
            return failures;
        }), {
            busy: `Pairing ${count} again\u2026`,
            done: () => `${count} paired again, ${receive ? "with the loudspeakers' values" : "with the project's values"}`
        }).finally(() => {
            this.pairingRunning = false;
            this.render();
        });
    }
}

customElements.define('mv-venue', VenueView);
