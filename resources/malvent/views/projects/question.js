// A modal question of the page: a title, a text and the answers as buttons; Escape gives the
// cancel answer. One question at a time: a second waits until the first is answered.
//
//   const choice = await ask({ title: 'Save the changes?', text: '…',
//       answers: [{ label: 'Save', value: 'save', kind: 'primary' }, { label: 'Cancel', value: 'cancel' }],
//       cancel: 'cancel' });

import { h, uid } from '../../core/dom.js';

let queue = Promise.resolve();

function show({ title, text, details, answers, cancel }) {
    return new Promise(resolve => {
        const titleId = uid('question');
        const textId = uid('question-text');
        const dialog = h('dialog', { class: 'question', 'aria-labelledby': titleId, 'aria-describedby': textId },
            h('h2', { id: titleId }, title),
            h('p', { id: textId }, text),
            details ? h('p', { class: 'hint' }, details) : null,
            h('div', { class: 'actions' }, answers.map(answer => h('button', {
                type: 'button',
                class: answer.kind === 'danger' ? 'danger' : answer.kind === 'primary' ? 'primary' : null,
                onclick: () => finish(answer.value)
            }, answer.label))));
        let done = false;
        function finish(value) {
            if (done)
                return;
            done = true;
            dialog.close();
            dialog.remove();
            resolve(value);
        }
        dialog.addEventListener('cancel', event => {
            event.preventDefault();
            finish(cancel);
        });
        document.body.appendChild(dialog);
        dialog.showModal();
        const first = dialog.querySelector('button.primary') || dialog.querySelector('button');
        if (first)
            first.focus();
    });
}

export function ask(question) {
    const asked = queue.then(() => show(question));
    queue = asked.catch(() => null);
    return asked;
}
