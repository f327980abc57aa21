// Marks the current section in the menu and whether an access key is set.
import { storedToken } from './api.js';

for (const link of document.querySelectorAll('header.site nav a')) {
  if (link.getAttribute('href') === location.pathname) link.setAttribute('aria-current', 'page');
}
const auth = document.querySelector('header.site a[data-auth]');
if (auth && storedToken()) auth.textContent = 'Вход (ключ задан)';
