// The test page of one view: the view alone on a page, with the page's connection, named by the
// page's <meta name="mv-view">; the address's other query values (besides the control API's
// port and secret) are set as the element's properties (details.test.html?guid=... say).

import { client } from '../core/client.js';
import { takeSecret, startPort } from '../core/address.js';
import { findView, createView } from './registry.js';

const secret = takeSecret();
const port = startPort();
const name = document.querySelector('meta[name="mv-view"]').content;

client.onState(state => { document.body.dataset.connection = state; });

(async () => {
    const view = findView(name) || { id: name, tag: `mv-${name}`, module: `./${name}/${name}.js` };
    const element = await createView(view);
    for (const [key, value] of new URLSearchParams(window.location.search))
        if (key !== 'casPort' && key !== 'casSecret')
            element[key] = value;
    document.getElementById('view').appendChild(element);
    client.start({ port, secret });
})();
