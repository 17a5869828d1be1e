// <mv-console>: any topic and command by hand, for what no view offers yet: the frames the page
// sends and receives are shown as they pass (the newest 300).

import { client } from '../../core/client.js';
import { h } from '../../core/dom.js';

const MAX_LINES = 300;

function safeJson(value) {
    try {
        return JSON.stringify(value);
    } catch (e) {
        return String(value);
    }
}

class ConsoleView extends HTMLElement {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        this.topic = h('input', { type: 'text', id: 'console-topic', value: 'DEVICE_DISCOVERY', spellcheck: 'false',
            autocomplete: 'off' });
        this.data = h('textarea', { id: 'console-data', rows: '4', spellcheck: 'false' });
        this.data.value = '{"command": "GET_DISCOVERED"}';
        this.log = h('div', { id: 'console-log', class: 'console-log', role: 'log', 'aria-label': 'Frames',
            tabindex: '0' });
        const form = h('form', { novalidate: true, id: 'console-form', class: 'console-form' },
            h('label', { for: 'console-topic' }, 'Topic'), this.topic,
            h('label', { for: 'console-data' }, 'Data'), this.data,
            h('button', { id: 'console-send', type: 'submit' }, 'Send'));
        form.addEventListener('submit', event => {
            event.preventDefault();
            this.sendTyped();
        });
        this.appendChild(h('section', { class: 'view console-view', 'aria-labelledby': 'console-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'console-title' }, 'Console')),
            form, this.log));
        client.onFrame((direction, message) => {
            if (direction === 'in')
                this.line(`\u2190 ${message.topic || ''} ${safeJson(message)}`);
        });
    }

    line(text) {
        this.log.appendChild(h('div', {}, text));
        while (this.log.childNodes.length > MAX_LINES)
            this.log.removeChild(this.log.firstChild);
    }

    sendTyped() {
        const topic = this.topic.value.trim();
        let data;
        try {
            data = JSON.parse(this.data.value || '{}');
        } catch (e) {
            this.line(`! The data is not JSON: ${e.message}`);
            return;
        }
        if (!topic || !data || typeof data !== 'object' || Array.isArray(data)) {
            this.line('! A topic and a JSON object are needed');
            return;
        }
        this.line(`\u2192 ${topic} ${safeJson(data)}`);
        // Not every command answers: what comes back is shown as it arrives.
        client.send(topic, data);
    }
}

customElements.define('mv-console', ConsoleView);
