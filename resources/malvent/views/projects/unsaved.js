// The question before anything that would replace a venue with unsaved changes: save it first,
// drop the changes, or stay. Resolves with whether to go on.
//
//   if (!await keepWork('Opening “Arena”', outcome)) return;

import { ask } from './question.js';
import { current, save } from '../../sources/projects.js';

export function venueName(record) {
    return record && record.name ? record.name : 'The venue';
}

export async function keepWork(what, outcome) {
    const record = current();
    if (!record.dirty)
        return true;
    const choice = await ask({
        title: 'Save the changes?',
        text: `“${venueName(record)}” has unsaved changes. ${what} replaces the venue in the program.`,
        answers: [
            { label: 'Save', value: 'save', kind: 'primary' },
            { label: 'Don\u2019t save', value: 'discard', kind: 'danger' },
            { label: 'Cancel', value: 'cancel' }
        ],
        cancel: 'cancel'
    });
    if (choice === 'cancel')
        return false;
    if (choice === 'discard')
        return true;
    const saving = save();
    const saved = outcome ? await outcome.track(saving, { busy: 'Saving…', done: reply => `Saved “${reply.project.name}”` })
        : await saving.catch(() => null);
    return !!saved;
}
