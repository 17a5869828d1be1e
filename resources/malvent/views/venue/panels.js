// The side panel of the venue view: what is chosen (a system group, a position, a speaker, a user
// group) with its facts and its edits, or the form of a new system group or user group. A panel
// is built once per choice and brought up to date on every render; what the user typed stays.
// Every edit shows its outcome in the panel's line, in the program's words or the check's.
//
//   const panel = makePanel(choice, context);   // {element, update(snapshot), focus()}
//   context: {select(kind, id), close(), speakerName(id), loudspeakerName(guid), snapshot()}

import { store } from '../../core/store.js';
import { h, setText, text, field, uid } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { SUBS, MAINS, speakerTypesFor, groupTypeByNumber } from '../../sources/capabilities.js';
import {
    sectionsOf, groupPath, positionPath, createSystemGroup, deleteSystemGroup, addPosition, removePosition,
    setSpeakerCount, replaceSectionSpeakers, changeSymmetry, changeOrientation, rename, createUserGroup,
    editUserGroup, deleteUserGroup, assign, unassign, pairedWith, isOnline, partnerOf
} from '../../sources/venue.js';
import { VenuePlan, colourOf } from './plan.js';

export const SYMMETRIES = [{ value: 0, label: 'Off' }, { value: 1, label: 'Inside out' }, { value: 2, label: 'All same' }];
export const CONFIGURATIONS = { Mains: 'Mains', Mixed: 'Mixed', SubsSuspended: 'Suspended subwoofers',
    SubsDistSingleRow: 'Distributed subwoofers in one row', SubsDist: 'Distributed subwoofers',
    PointSource: 'Point source', Invalid: 'Not set' };
export const SECTION_WORDS = {
    [MAINS]: { title: 'Main speakers', one: 'main speaker', count: 'Main speakers', type: 'Main speaker type',
        set: 'Set main speakers', replaceWith: 'Replace main speakers with', replace: 'Replace main speakers' },
    [SUBS]: { title: 'Subwoofers', one: 'subwoofer', count: 'Subwoofers', type: 'Subwoofer type',
        set: 'Set subwoofers', replaceWith: 'Replace subwoofers with', replace: 'Replace subwoofers' }
};
// What one form may ask for: the program has its own, larger limits on the whole venue.
export const MAX_POSITIONS = 64;
export const MAX_SPEAKERS = 64;
const MAX_NAME = 128;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function symmetryName(value) {
    const found = SYMMETRIES.find(entry => entry.value === value);
    return found ? found.label : `Unknown (${value})`;
}

export function groupKindName(type) {
    const kind = groupTypeByNumber(type);
    return kind ? kind.name : ['Array', 'Subwoofer Array', '', 'Point Source'][type] || `Unknown kind (${type})`;
}

// Whether a position of that kind of group can be a row: a repeating array's positions are columns.
function hasOrientation(type) {
    return type === 1 || type === 3;
}

function option(value, label, chosen) {
    return h('option', { value: String(value), selected: String(value) === String(chosen) }, label);
}

function numberInput(min, max, value) {
    return h('input', { type: 'number', min: String(min), max: String(max), step: '1', value: String(value) });
}

function textInput(value) {
    return h('input', { type: 'text', value: text(value), spellcheck: 'false', autocomplete: 'off',
        maxlength: String(MAX_NAME) });
}

// A text field that shows the program's value until the user types in it.
function followingText(input) {
    let shown = input.value;
    return value => {
        const now = text(value);
        if (now === shown)
            return;
        if (input.value === shown && document.activeElement !== input)
            input.value = now;
        shown = now;
    };
}

// A whole number from min to max, or an error in words.
function wholeNumber(input, label, min, max) {
    const value = Number(input.value);
    if (input.value.trim() === '' || !Number.isInteger(value) || value < min || value > max)
        throw new Error(`${label}: enter a whole number from ${min} to ${max}`);
    return value;
}

function nameOf(input, label) {
    const name = input.value.trim();
    if (!name)
        throw new Error(`${label}: give a name`);
    if (name.length > MAX_NAME)
        throw new Error(`${label}: at most ${MAX_NAME} characters`);
    return name;
}

// A question asked before something goes for good.
function confirmation(ask, question, yesWords, onYes) {
    const box = h('span', { class: 'confirm', role: 'group', 'aria-label': question });
    box.hidden = true;
    const yes = h('button', { type: 'button', class: 'danger' }, yesWords);
    const no = h('button', { type: 'button' }, 'Keep it');
    box.append(h('span', { class: 'confirm-question' }, question), yes, no);
    ask.addEventListener('click', () => {
        box.hidden = false;
        yes.focus();
    });
    no.addEventListener('click', () => {
        box.hidden = true;
        ask.focus();
    });
    yes.addEventListener('click', () => {
        box.hidden = true;
        onYes();
    });
    return box;
}

function head(title, close) {
    const heading = h('h3', { id: uid('venue-panel'), tabindex: '-1' }, title);
    return { heading, element: h('div', { class: 'details-head' }, heading,
        h('button', { type: 'button', onclick: close }, 'Close')) };
}

function summaryRows(list, rows) {
    list.replaceChildren(...rows.flatMap(([term, value]) => [h('dt', {}, term), h('dd', {}, text(value))]));
}

// Runs the action; its outcome goes to the line (a refused check in the check's own words).
function run(outcome, busy, action, done) {
    let promise;
    try {
        promise = Promise.resolve(action());
    } catch (error) {
        outcome.fail(error);
        return Promise.resolve(null);
    }
    return outcome.track(promise, { busy, done });
}

// A select that follows the program's value while the user has not changed it.
function following(select) {
    let shown;
    return value => {
        const now = String(value);
        if (now !== shown) {
            shown = now;
            select.value = now;
        }
    };
}

function speakerTypeOptions(select, groupType, section, chosen, { none } = {}) {
    const kind = groupTypeByNumber(groupType);
    const types = kind ? speakerTypesFor(kind.className).filter(type => type.section === section) : [];
    const signature = types.map(type => type.deviceName).join('\n');
    if (select.dataset.signature === signature && !none === !select.dataset.none)
        return;
    select.dataset.signature = signature;
    select.dataset.none = none ? '1' : '';
    const keep = select.value || chosen;
    select.replaceChildren(...(none ? [option('', none, keep)] : []),
        ...types.map(type => option(type.deviceName, `${type.deviceName} (${type.family})`, keep)));
    if (types.some(type => type.deviceName === keep))
        select.value = keep;
}

// ---- New system group ----------------------------------------------------------------------------
function newGroupPanel(context) {
    const top = head('New system group', context.close);
    const count = context.snapshot().groups.length;
    const name = textInput(`Group ${count + 1}`);
    const kind = h('select');
    const colour = h('input', { type: 'color', value: ['#1b6fcc', '#c0392b', '#27ae60', '#8e44ad', '#d35400',
        '#16a085'][count % 6] });
    const symmetry = h('select', {}, SYMMETRIES.map(entry => option(entry.value, entry.label, 0)));
    const linkedId = uid('new-group');
    const linked = h('input', { type: 'checkbox', id: linkedId });
    const linkedField = h('div', { class: 'field check' }, linked, h('label', { for: linkedId }, 'Hardware linked'));
    const positions = numberInput(1, MAX_POSITIONS, 2);
    const orientation = h('select', {}, option(0, 'Column', 0), option(1, 'Row', 0));
    const orientationField = field('Orientation', orientation);
    const speakerType = h('select');
    const speakers = numberInput(0, MAX_SPEAKERS, 4);
    const outcome = new Outcome('', () => 'New system group');
    const form = h('form', { novalidate: true, class: 'venue-form' },
        field('Name', name), field('Kind', kind), field('Colour', colour), field('Symmetry', symmetry), linkedField,
        field('Positions', positions), orientationField, field('Speaker type', speakerType),
        field('Speakers per position', speakers), h('button', { type: 'submit' }, 'Create system group'),
        outcome.element);
    const kindNumber = () => Number(kind.value);
    const update = () => {
        const kinds = Array.from(store.all('groupTypes').values()).sort((a, b) => a.type - b.type);
        const signature = kinds.map(entry => entry.className).join('\n');
        if (kind.dataset.signature !== signature) {
            kind.dataset.signature = signature;
            const keep = kind.value;
            kind.replaceChildren(...kinds.map(entry => option(entry.type, entry.name, keep)));
            if (keep)
                kind.value = keep;
        }
        const type = kindNumber();
        linkedField.hidden = type !== 1;
        orientationField.hidden = !hasOrientation(type);
        const typeEntry = groupTypeByNumber(type);
        const all = typeEntry ? speakerTypesFor(typeEntry.className) : [];
        const typeSignature = all.map(entry => entry.deviceName).join('\n');
        if (speakerType.dataset.signature !== typeSignature) {
            speakerType.dataset.signature = typeSignature;
            const keep = speakerType.value;
            speakerType.replaceChildren(option('', 'None', keep), ...all.map(entry =>
                option(entry.deviceName, `${entry.deviceName} (${entry.catalogTreePath.join(' / ') || entry.family})`,
                    keep)));
            // A kind's usual speakers come first in the list; the first is proposed.
            speakerType.value = all.some(entry => entry.deviceName === keep) ? keep : all.length ?
                all[0].deviceName : '';
        }
    };
    kind.addEventListener('change', update);
    form.addEventListener('submit', event => {
        event.preventDefault();
        run(outcome, 'Asking the program\u2026', () => {
            const groupName = nameOf(name, 'Name');
            const positionCount = wholeNumber(positions, 'Positions', 1, MAX_POSITIONS);
            const type = kindNumber();
            if (!groupTypeByNumber(type))
                throw new Error('Kind: the kinds of system group are not known yet');
            const chosenType = speakerType.value;
            const perPosition = chosenType ? wholeNumber(speakers, 'Speakers per position', 0, MAX_SPEAKERS) : 0;
            const typeEntry = Array.from(store.all('speakerTypes').values())
                .find(entry => entry.deviceName === chosenType);
            const rowOrColumn = hasOrientation(type) ? Number(orientation.value) : 0;
            const snapshot = context.snapshot();
            const places = Array.from({ length: positionCount }, (_, index) => VenuePlan.placeFor(snapshot, '', index));
            return createSystemGroup({
                name: groupName, groupType: type, symmetry: Number(symmetry.value),
                hwLinked: type === 0 || (type === 1 && linked.checked), color: parseInt(colour.value.slice(1), 16),
                positions: places.map((place, index) => ({ name: `${groupName} ${index + 1}`, x: place.x, y: place.y,
                    orientation: rowOrColumn })),
                speakerType: chosenType, section: typeEntry ? typeEntry.section : MAINS, speakerCount: perPosition
            });
        }, reply => {
            context.select('group', reply.id);
            return '';
        });
    });
    update();
    return {
        element: h('section', { class: 'venue-panel', 'aria-labelledby': top.heading.id }, top.element, form),
        update,
        focus: () => name.focus()
    };
}

// ---- A system group ------------------------------------------------------------------------------
function groupPanel(id, context) {
    const group = () => store.get('venueGroups', id) || { id };
    const top = head(text(group().name) || 'System group', context.close);
    const summary = h('dl', { class: 'summary' });
    const outcome = new Outcome('', () => text(group().name));
    const name = textInput(group().name);
    const followName = followingText(name);
    const renameForm = h('form', { novalidate: true, class: 'inline-form' }, field('Name', name),
        h('button', { type: 'submit' }, 'Rename'));
    renameForm.addEventListener('submit', event => {
        event.preventDefault();
        run(outcome, 'Renaming\u2026', () => rename(groupPath(id), nameOf(name, 'Name')), () => 'Renamed');
    });
    const symmetry = h('select', {}, SYMMETRIES.map(entry => option(entry.value, entry.label, group().symmetry)));
    const followSymmetry = following(symmetry);
    const symmetryForm = h('form', { novalidate: true, class: 'inline-form' }, field('Symmetry', symmetry),
        h('button', { type: 'submit' }, 'Change symmetry'));
    symmetryForm.addEventListener('submit', event => {
        event.preventDefault();
        const wanted = Number(symmetry.value);
        run(outcome, 'Asking the program\u2026', () => changeSymmetry(id, wanted), reply =>
            `Symmetry set to ${symmetryName(wanted)}${reply.rebuilt ? "; the group's symmetry links were rebuilt" : ''}`);
    });
    const add = h('button', { type: 'button' }, 'Add position');
    add.addEventListener('click', () => {
        const snapshot = context.snapshot();
        const entry = snapshot.groups.find(({ group: g }) => g.id === id);
        const positions = entry ? entry.positions : [];
        const first = positions.length ? positions[0].position : null;
        const place = VenuePlan.placeFor(snapshot, id, 0);
        run(outcome, 'Asking the program\u2026', () => addPosition(id, { name: `${text(group().name)} ${positions.length + 1}`,
            x: place.x, y: place.y, orientation: first ? first.orientation : 0 }), () => 'Position added');
    });
    const remove = h('button', { type: 'button', class: 'danger' }, 'Delete system group');
    const confirm = confirmation(remove, 'Delete the system group and all its speakers?', 'Delete it', () =>
        run(outcome, 'Deleting\u2026', () => deleteSystemGroup(id), () => {
            context.close();
            return '';
        }));
    const update = snapshot => {
        const now = group();
        setText(top.heading, text(now.name) || 'System group');
        followName(now.name);
        followSymmetry(now.symmetry);
        const entry = snapshot.groups.find(({ group: g }) => g.id === id);
        const positions = entry ? entry.positions : [];
        const speakers = positions.reduce((sum, position) => sum + position.speakers.length, 0);
        summaryRows(summary, [
            ['Kind', groupKindName(now.grouptype)],
            ['Configuration', CONFIGURATIONS[now.configuration] || text(now.configuration)],
            ['Symmetry', symmetryName(now.symmetry)],
            ['Hardware linked', now.grouptype === 0 ? 'Yes (always, for an array)' : now.grouptype === 3 ? 'No' :
                now.hwlinked ? 'Yes' : 'No'],
            ['Colour', colourOf(now)],
            ['Positions', positions.length],
            ['Speakers', speakers]
        ]);
    };
    return {
        element: h('section', { class: 'venue-panel', 'aria-labelledby': top.heading.id }, top.element, summary,
            renameForm, symmetryForm, h('div', { class: 'actions-row' }, add, remove, confirm), outcome.element),
        update,
        focus: () => top.heading.focus()
    };
}

// ---- A position ----------------------------------------------------------------------------------
function sectionForm(id, section, context, outcome) {
    const words = SECTION_WORDS[section];
    const position = () => store.get('venuePositions', id) || { id };
    const group = () => store.get('venueGroups', position().group) || {};
    const count = numberInput(0, MAX_SPEAKERS, sectionsOf(position())[section].length);
    const followCount = value => {
        if (count.dataset.shown !== String(value)) {
            count.dataset.shown = String(value);
            count.value = String(value);
        }
    };
    const type = h('select');
    const typeField = field(words.type, type);
    const set = h('button', { type: 'button' }, words.set);
    set.addEventListener('click', () => {
        run(outcome, 'Asking the program\u2026', () => {
            const wanted = wholeNumber(count, words.count, 0, MAX_SPEAKERS);
            const current = position();
            const own = section === MAINS ? current.devicetypela : current.devicetypesub;
            const existing = sectionsOf(current)[section].length;
            const speakerType = existing && own ? own : type.value;
            if (wanted > existing && !speakerType)
                throw new Error(`${words.type}: choose one`);
            return setSpeakerCount(current, section, wanted, speakerType);
        }, reply => (reply.unchanged ? `${words.title}: nothing to change` :
            `${words.title} set${reply.rebuilt ? "; the group's symmetry links were rebuilt" : ''}`));
    });
    const replacement = h('select');
    const replace = h('button', { type: 'button' }, words.replace);
    replace.addEventListener('click', () => {
        run(outcome, 'Asking the program\u2026', () => {
            if (!replacement.value)
                throw new Error(`${words.replaceWith}: choose a speaker type`);
            return replaceSectionSpeakers([id], section, replacement.value);
        }, () => `${words.title} replaced by ${replacement.value}`);
    });
    const replaceRow = h('div', { class: 'inline-form' }, field(words.replaceWith, replacement), replace);
    const element = h('fieldset', { class: 'venue-section' }, h('legend', {}, words.title),
        h('div', { class: 'inline-form' }, field(words.count, count), typeField, set), replaceRow);
    const update = () => {
        const now = position();
        const speakers = sectionsOf(now)[section];
        followCount(speakers.length);
        const own = section === MAINS ? now.devicetypela : now.devicetypesub;
        speakerTypeOptions(type, group().grouptype, section, own);
        speakerTypeOptions(replacement, group().grouptype, section, '', { none: 'Choose…' });
        // The section's type is its speakers'; it is chosen only for an empty section.
        typeField.hidden = speakers.length > 0 && !!own;
        replaceRow.hidden = speakers.length === 0;
        element.hidden = !type.options.length && !speakers.length;
    };
    return { element, update };
}

function positionPanel(id, context) {
    const position = () => store.get('venuePositions', id) || { id };
    const group = () => store.get('venueGroups', position().group) || {};
    const top = head(text(position().name) || 'Position', context.close);
    const summary = h('dl', { class: 'summary' });
    const outcome = new Outcome('', () => text(position().name));
    const name = textInput(position().name);
    const followName = followingText(name);
    const renameForm = h('form', { novalidate: true, class: 'inline-form' }, field('Name', name),
        h('button', { type: 'submit' }, 'Rename'));
    renameForm.addEventListener('submit', event => {
        event.preventDefault();
        run(outcome, 'Renaming\u2026', () => rename(positionPath(position()), nameOf(name, 'Name')), () => 'Renamed');
    });
    const orientation = h('select', {}, option(0, 'Column', 0), option(1, 'Row', 0));
    const followOrientation = following(orientation);
    const orientationForm = h('form', { novalidate: true, class: 'inline-form' }, field('Orientation', orientation),
        h('button', { type: 'submit' }, 'Change orientation'));
    orientationForm.addEventListener('submit', event => {
        event.preventDefault();
        const wanted = Number(orientation.value);
        run(outcome, 'Asking the program\u2026', () => changeOrientation(id, wanted),
            () => `Orientation set to ${wanted ? 'row' : 'column'}`);
    });
    const sections = [MAINS, SUBS].map(section => sectionForm(id, section, context, outcome));
    const remove = h('button', { type: 'button', class: 'danger' }, 'Remove position');
    const confirm = confirmation(remove, 'Remove the position and its speakers?', 'Remove it', () =>
        run(outcome, 'Asking the program\u2026', () => removePosition(position()), () => {
            context.close();
            return '';
        }));
    const update = () => {
        const now = position();
        const g = group();
        setText(top.heading, text(now.name) || 'Position');
        followName(now.name);
        followOrientation(now.orientation ? 1 : 0);
        orientationForm.hidden = !hasOrientation(g.grouptype);
        const parts = sectionsOf(now);
        const index = (g.positions || []).indexOf(id);
        summaryRows(summary, [
            ['System group', text(g.name)],
            ['Place in the group', index >= 0 ? `${index + 1} of ${(g.positions || []).length}` : ''],
            ['Orientation', hasOrientation(g.grouptype) ? (now.orientation ? 'Row' : 'Column') : 'Column (an array)'],
            ['Main speakers', parts[MAINS].length ? `${parts[MAINS].length} \u00d7 ${text(now.devicetypela)}` : 'None'],
            ['Subwoofers', parts[SUBS].length ? `${parts[SUBS].length} \u00d7 ${text(now.devicetypesub)}` : 'None'],
            ['Plan', `x ${Math.round(now.xpos || 0)}, y ${Math.round(now.ypos || 0)}`]
        ]);
        for (const section of sections)
            section.update();
    };
    return {
        element: h('section', { class: 'venue-panel', 'aria-labelledby': top.heading.id }, top.element, summary,
            renameForm, orientationForm, sections.map(section => section.element),
            h('div', { class: 'actions-row' }, remove, confirm), outcome.element),
        update,
        focus: () => top.heading.focus()
    };
}

// ---- A speaker -----------------------------------------------------------------------------------
function speakerPanel(id, context) {
    const speaker = () => store.get('venueSpeakers', id) || { id };
    const top = head(context.speakerName(id), context.close);
    const summary = h('dl', { class: 'summary' });
    const outcome = new Outcome('', () => context.speakerName(id));
    const loudspeaker = h('select');
    const assignButton = h('button', { type: 'button' }, 'Assign');
    assignButton.addEventListener('click', () => {
        const guid = loudspeaker.value;
        // Both named as the user chose them: once assigned the loudspeaker takes the speaker's name,
        // and the page learns the new names a moment later.
        const chosen = context.loudspeakerName(guid);
        const speakerName = context.speakerName(id);
        run(outcome, 'Assigning\u2026', () => {
            if (!guid)
                throw new Error('Loudspeaker: choose one');
            return assign(id, guid);
        }, () => `${chosen} is ${speakerName}`);
    });
    const unassignButton = h('button', { type: 'button' }, 'Unassign');
    unassignButton.addEventListener('click', () => {
        const before = pairedWith(id);
        run(outcome, 'Unassigning\u2026', () => unassign(id), () => `${context.loudspeakerName(before)} is no longer ` +
            `${context.speakerName(id)}`);
    });
    const userGroup = h('select');
    const join = h('button', { type: 'button' }, 'Add to user group');
    join.addEventListener('click', () => {
        const chosen = userGroup.value;
        run(outcome, 'Asking the program\u2026', () => {
            if (!chosen)
                throw new Error('User group: choose one');
            return editUserGroup(chosen, [id], []);
        }, () => `Added to ${text((store.get('venueUserGroups', chosen) || {}).name)}`);
    });
    const memberships = h('div', { class: 'actions-row memberships' });
    const assignRow = h('div', { class: 'inline-form' }, field('Loudspeaker', loudspeaker), assignButton, unassignButton);
    const joinRow = h('div', { class: 'inline-form' }, field('User group', userGroup), join);
    const update = () => {
        const now = speaker();
        setText(top.heading, context.speakerName(id));
        const position = store.get('venuePositions', now.position) || {};
        const group = store.get('venueGroups', now.group) || {};
        const parts = sectionsOf(position);
        const section = parts[SUBS].includes(id) ? SUBS : MAINS;
        const model = section === SUBS ? position.devicetypesub : position.devicetypela;
        const paired = pairedWith(id);
        const groups = Array.from(store.all('venueUserGroups').values());
        const member = groups.filter(entry => (entry.speakers || []).includes(id));
        summaryRows(summary, [
            ['Position', `${text(group.name)} / ${text(position.name)}`],
            ['Section', section === SUBS ? 'Subwoofers' : 'Main speakers'],
            ['Model', text(model)],
            ['Loudspeaker', paired ? context.loudspeakerName(paired) : 'None assigned'],
            ['State', paired ? (isOnline(id) ? 'Online' : 'Offline') : '\u2014'],
            ['Recorded in the venue', now.ismatched && now.matchedguid ? context.loudspeakerName(now.matchedguid) : 'No'],
            ['User groups', member.map(entry => text(entry.name)).join(', ') || 'None']
        ]);
        unassignButton.hidden = !paired;
        // The loudspeakers on the network, those of the speaker's model first.
        const choices = Array.from(store.all('devices').values()).sort((a, b) =>
            (b.model === model) - (a.model === model) || collator.compare(text(a.name), text(b.name)));
        const signature = choices.map(record => `${record.guid} ${text(record.name)} ${partnerOf(record.guid)}`).join('\n');
        if (loudspeaker.dataset.signature !== signature) {
            loudspeaker.dataset.signature = signature;
            const keep = loudspeaker.value || paired;
            loudspeaker.replaceChildren(...choices.map(record => {
                const partner = partnerOf(record.guid);
                const taken = partner && partner !== id && store.get('venueSpeakers', partner) ?
                    `, now ${context.speakerName(partner)}` : '';
                return option(record.guid, `${text(record.name)} (${text(record.model || record.className)}, ` +
                    `${text(record.ip)}${taken})`, keep);
            }));
            if (choices.some(record => record.guid === keep))
                loudspeaker.value = keep;
        }
        assignButton.disabled = choices.length === 0;
        const others = groups.filter(entry => !(entry.speakers || []).includes(id));
        const groupSignature = others.map(entry => `${entry.id} ${text(entry.name)}`).join('\n');
        if (userGroup.dataset.signature !== groupSignature) {
            userGroup.dataset.signature = groupSignature;
            userGroup.replaceChildren(...others.map(entry => option(entry.id, text(entry.name), userGroup.value)));
        }
        joinRow.hidden = others.length === 0;
        const memberSignature = member.map(entry => `${entry.id} ${text(entry.name)}`).join('\n');
        if (memberships.dataset.signature !== memberSignature) {
            memberships.dataset.signature = memberSignature;
            memberships.replaceChildren(...member.map(entry => h('button', { type: 'button', onclick: () =>
                run(outcome, 'Asking the program\u2026', () => editUserGroup(entry.id, [], [id]),
                    () => `Removed from ${text(entry.name)}`) }, `Remove from ${text(entry.name)}`)));
        }
    };
    return {
        element: h('section', { class: 'venue-panel', 'aria-labelledby': top.heading.id }, top.element, summary,
            assignRow, joinRow, memberships, outcome.element),
        update,
        focus: () => top.heading.focus()
    };
}

// ---- User groups ---------------------------------------------------------------------------------
// The positions as check boxes: checked when all its speakers are members, mixed when some are.
function positionChoices(legend, members) {
    const boxes = new Map(); // position id -> {input, speakers}
    const list = h('div', { class: 'position-choices' });
    const element = h('fieldset', { class: 'venue-members' }, h('legend', {}, legend), list);
    const update = snapshot => {
        const signature = snapshot.groups.map(({ group, positions }) => `${group.id} ${text(group.name)}:` +
            positions.map(({ position, speakers }) => `${position.id} ${text(position.name)} ${speakers.length}`)
                .join(',')).join('\n');
        if (list.dataset.signature !== signature) {
            list.dataset.signature = signature;
            const checked = new Map(Array.from(boxes, ([id, box]) => [id, box.input.checked]));
            boxes.clear();
            list.replaceChildren(...snapshot.groups.flatMap(({ group, positions }) => positions.map(({ position,
                speakers }) => {
                const input = h('input', { type: 'checkbox', id: uid('member') });
                if (checked.has(position.id))
                    input.checked = checked.get(position.id);
                input.addEventListener('change', () => { input.dataset.touched = '1'; });
                boxes.set(position.id, { input, speakers });
                return h('div', { class: 'field check' }, input, h('label', { for: input.id },
                    `${text(group.name)} / ${text(position.name)} (${speakers.length} ${speakers.length === 1 ?
                        'speaker' : 'speakers'})`));
            })));
        }
        const inGroup = members ? members() : null;
        for (const { positions } of snapshot.groups)
            for (const { position, speakers } of positions) {
                const box = boxes.get(position.id);
                if (!box)
                    continue;
                box.speakers = speakers;
                if (!inGroup || box.input.dataset.touched)
                    continue;
                const inside = speakers.filter(speakerId => inGroup.has(speakerId)).length;
                box.input.checked = speakers.length > 0 && inside === speakers.length;
                box.input.indeterminate = inside > 0 && inside < speakers.length;
            }
    };
    // The speakers of the positions checked, and of those left mixed.
    const chosen = () => {
        const speakers = [];
        for (const box of boxes.values())
            if (box.input.checked)
                speakers.push(...box.speakers);
        return speakers;
    };
    const untouched = () => {
        for (const box of boxes.values())
            delete box.input.dataset.touched;
    };
    const mixed = () => Array.from(boxes.values()).filter(box => box.input.indeterminate).flatMap(box => box.speakers);
    return { element, update, chosen, mixed, untouched };
}

function newUserGroupPanel(context) {
    const top = head('New user group', context.close);
    const name = textInput(`User group ${store.all('venueUserGroups').size + 1}`);
    const choices = positionChoices('Speakers of the positions', null);
    const outcome = new Outcome('', () => 'New user group');
    const form = h('form', { novalidate: true, class: 'venue-form' }, field('Name', name), choices.element,
        h('button', { type: 'submit' }, 'Create user group'), outcome.element);
    form.addEventListener('submit', event => {
        event.preventDefault();
        run(outcome, 'Creating\u2026', () => {
            const groupName = nameOf(name, 'Name');
            const speakers = choices.chosen();
            if (!speakers.length)
                throw new Error('Speakers of the positions: choose at least one position with speakers');
            return createUserGroup(groupName, speakers);
        }, reply => {
            context.select('userGroup', reply.id);
            return '';
        });
    });
    return {
        element: h('section', { class: 'venue-panel', 'aria-labelledby': top.heading.id }, top.element, form),
        update: snapshot => choices.update(snapshot),
        focus: () => name.focus()
    };
}

function userGroupPanel(id, context) {
    const group = () => store.get('venueUserGroups', id) || { id };
    const members = () => new Set(group().speakers || []);
    const top = head(text(group().name) || 'User group', context.close);
    const summary = h('dl', { class: 'summary' });
    const outcome = new Outcome('', () => text(group().name));
    const name = textInput(group().name);
    const followName = followingText(name);
    const renameForm = h('form', { novalidate: true, class: 'inline-form' }, field('Name', name),
        h('button', { type: 'submit' }, 'Rename'));
    renameForm.addEventListener('submit', event => {
        event.preventDefault();
        run(outcome, 'Renaming\u2026', () => rename(`venue/usergroups/${id}`, nameOf(name, 'Name')), () => 'Renamed');
    });
    const choices = positionChoices('Members by position', members);
    const save = h('button', { type: 'button' }, 'Save members');
    save.addEventListener('click', () => {
        run(outcome, 'Asking the program\u2026', () => {
            const now = members();
            // A position left mixed keeps its members as they are.
            const wanted = new Set(choices.chosen().concat(choices.mixed().filter(speakerId => now.has(speakerId))));
            const add = Array.from(wanted).filter(speakerId => !now.has(speakerId));
            const remove = Array.from(now).filter(speakerId => !wanted.has(speakerId));
            if (!add.length && !remove.length)
                return { status: 200, data: {}, unchanged: true };
            return editUserGroup(id, add, remove);
        }, reply => {
            choices.untouched();
            return reply.unchanged ? 'Nothing to change' : 'Members saved';
        });
    });
    const remove = h('button', { type: 'button', class: 'danger' }, 'Delete user group');
    const confirm = confirmation(remove, 'Delete the user group?', 'Delete it', () =>
        run(outcome, 'Asking the program\u2026', () => deleteUserGroup(id), () => {
            context.close();
            return '';
        }));
    const update = snapshot => {
        const now = group();
        setText(top.heading, text(now.name) || 'User group');
        followName(now.name);
        const speakers = now.speakers || [];
        const positions = new Set(speakers.map(speakerId => (store.get('venueSpeakers', speakerId) || {}).position)
            .filter(Boolean));
        summaryRows(summary, [['Speakers', speakers.length], ['Positions', positions.size]]);
        choices.update(snapshot);
    };
    return {
        element: h('section', { class: 'venue-panel', 'aria-labelledby': top.heading.id }, top.element, summary,
            renameForm, choices.element, h('div', { class: 'actions-row' }, save, remove, confirm), outcome.element),
        update,
        focus: () => top.heading.focus()
    };
}

export function makePanel(choice, context) {
    switch (choice.kind) {
    case 'newGroup':
        return newGroupPanel(context);
    case 'newUserGroup':
        return newUserGroupPanel(context);
    case 'group':
        return groupPanel(choice.id, context);
    case 'position':
        return positionPanel(choice.id, context);
    case 'speaker':
        return speakerPanel(choice.id, context);
    case 'userGroup':
        return userGroupPanel(choice.id, context);
    default:
        return null;
    }
}

// Whether the choice still names something.
export function stillThere(choice) {
    const collection = { group: 'venueGroups', position: 'venuePositions', speaker: 'venueSpeakers',
        userGroup: 'venueUserGroups' }[choice.kind];
    return !collection || !!store.get(collection, choice.id);
}
