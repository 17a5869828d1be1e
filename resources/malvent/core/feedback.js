// Telling the user what happened: an outcome line next to the control that acted, and the page's
// announcer for assistive technology.
//
//   const outcome = new Outcome('', () => 'Gain of T4-005');  // element goes next to the control;
//                                             // the second argument names what it is about
//   outcome.track(client.request(...), { busy: 'Matching…', done: reply => 'Matched' });
//       // shows the busy text, then the done text or the failure's words (with its status);
//       // resolves with the reply, or null after a failure
//   announce('Left Hang 1 is connected');      // read out by screen readers, not shown
//
// An outcome's result (not its busy text) is also announced, after what it is about, so that a
// user who does not look at the line hears it.

import { h, setText } from './dom.js';

let announcer = null;

export function announce(text) {
    if (!announcer) {
        announcer = h('div', { class: 'visually-hidden', role: 'status', 'aria-live': 'polite', id: 'announcer' });
        document.body.appendChild(announcer);
    }
    // A repeated text is announced again only when the region changes.
    announcer.textContent = '';
    window.setTimeout(() => { announcer.textContent = text; }, 30);
}

export function errorText(error) {
    if (error && typeof error.message === 'string' && error.message)
        return error.message;
    return String(error);
}

export class Outcome {
    constructor(className, about) {
        this.element = h('p', { class: `outcome ${className || ''}`.trim() });
        this.about = about || null;
        this.serial = 0;
    }

    busy(text) {
        this.show('busy', text);
        return ++this.serial;
    }

    ok(text) {
        this.show('ok', text);
    }

    fail(error) {
        this.show('error', errorText(error));
    }

    clear() {
        ++this.serial;
        this.show('', '');
    }

    show(kind, text) {
        this.element.dataset.kind = kind;
        setText(this.element, text);
        if (text && kind !== 'busy') {
            const about = this.about ? this.about() : '';
            announce(about ? `${about}: ${text}` : text);
        }
    }

    // Only the latest action's outcome is shown: an older one that answers late is set aside.
    // Resolves with the reply, or with null once the failure is shown.
    track(promise, { busy, done, failed } = {}) {
        const serial = this.busy(busy || 'Sending…');
        return promise.then(reply => {
            if (serial === this.serial) {
                const text = typeof done === 'function' ? done(reply) : done;
                if (text)
                    this.ok(text);
                else
                    this.clear();
            }
            return reply;
        }, error => {
            if (serial === this.serial) {
                this.fail(error);
                if (failed)
                    failed(error);
            }
            return null;
        });
    }
}
