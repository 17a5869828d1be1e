// What the page's address tells it: the control API's port ("casPort") and access secret
// ("casSecret"). The secret is taken out of the address at once, so that nothing which shows or
// reports the address carries it, and kept for this tab, so that a reload still connects.

import { parsePort } from './client.js';

const SECRET_KEY = 'malvent.casSecret';

export function takeSecret() {
    const params = new URLSearchParams(window.location.search);
    let secret = params.get('casSecret') || '';
    try {
        if (secret)
            window.sessionStorage.setItem(SECRET_KEY, secret);
        else
            secret = window.sessionStorage.getItem(SECRET_KEY) || '';
    } catch (ignored) {
        // no storage: the secret lives as long as the page
    }
    if (params.has('casSecret')) {
        params.delete('casSecret');
        const query = params.toString();
        window.history.replaceState(window.history.state, '',
            window.location.pathname + (query ? `?${query}` : '') + window.location.hash);
    }
    return secret;
}

export function startPort() {
    return parsePort(new URLSearchParams(window.location.search).get('casPort') || '');
}
