// Entry of the resource pages: the page names its sections in
// <main data-resources="cycle module">.
import { mountResources } from './crud.js';
import { resources } from './resources.js';

const main = document.querySelector('main[data-resources]');
const names = main.dataset.resources.split(/\s+/).filter(Boolean);
mountResources(main, names.map((name) => resources[name]));
