// What failed to be followed: a subscription or a listing of a source that the program refused,
// kept in the store's "problems" (its words -> the words and the failure) until it works again.
//
//   client.request(...).then(settled('Discovery news'), report('Discovery news'));

import { store } from '../core/store.js';
import { h } from '../core/dom.js';
import { errorText } from '../core/feedback.js';

export function report(what) {
    return error => {
        store.put('problems', what, `${what}: ${errorText(error)}`);
        return null;
    };
}

export function settled(what) {
    return reply => {
        store.remove('problems', what);
        return reply;
    };
}

// The list of what failed to be followed, kept up to date, for a view to show.
export function problemsList() {
    const list = h('ul', { class: 'problems', role: 'alert' });
    const show = () => {
        const items = Array.from(store.all('problems').values());
        list.replaceChildren(...items.map(words => h('li', {}, words)));
        list.hidden = items.length === 0;
    };
    store.watch('problems', show);
    show();
    return list;
}
