// Access key: kept in this browser and sent with every API call.
import { storedToken, storeToken } from './api.js';
import { setStatus } from './dom.js';

const form = document.getElementById('token-form');
const input = document.getElementById('token');
const state = document.getElementById('token-state');
const forget = document.getElementById('forget');

function showState() {
  const set = storedToken() !== '';
  state.textContent = set ? 'Ключ сохранён в этом браузере и отправляется с каждым запросом к API.'
    : 'Ключ не задан: данные можно смотреть, а изменения пройдут, только если сервер их не защищает.';
  forget.disabled = !set;
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  const token = input.value.trim();
  if (!token) {
    setStatus(document.getElementById('auth-status'), 'error', 'Введите ключ доступа.');
    input.focus();
    return;
  }
  storeToken(token);
  input.value = '';
  setStatus(document.getElementById('auth-status'), 'ok', 'Ключ сохранён.');
  showState();
});

forget.addEventListener('click', () => {
  storeToken('');
  setStatus(document.getElementById('auth-status'), 'ok', 'Ключ удалён из браузера.');
  showState();
});

showState();
