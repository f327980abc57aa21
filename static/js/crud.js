// One table-and-form tool for any resource of the API, driven by a
// description of its fields (see resources.js): the table of all records
// with referenced names, sorting and a filter, and a form that adds a record
// or edits the chosen one and shows the server's answer.

import { access, errorText, getList, write } from './api.js';
import { h, setStatus, withLoading, byId } from './dom.js';
import { refusalText } from './wording.js';
import { referrers } from './resources.js';

// Lists that several fields or sections refer to are fetched once per load.
const referenceCache = new Map();

function loadReference(path) {
  if (!referenceCache.has(path)) {
    const loading = getList(path);
    loading.catch(() => referenceCache.delete(path));
    referenceCache.set(path, loading);
  }
  return referenceCache.get(path);
}

const sections = [];

async function reloadAll() {
  referenceCache.clear();
  await Promise.all(sections.map((section) => section.load()));
}

// Fields the form edits: not the number, nor a value the server works out.
function shown(field) {
  return field.type !== 'id' && field.type !== 'computed';
}

// The text a cell shows for a field's value.
function display(field, value, references) {
  switch (field.type) {
    case 'flag':
      return value ? 'да' : 'нет';
    case 'ref': {
      if (!value && !references.get(field.key)?.has(0)) return '—';
      const record = references.get(field.key)?.get(value);
      return record ? field.ref.label(record) : `№ ${value} (нет такой записи)`;
    }
    default:
      return value === undefined || value === null ? '' : String(value);
  }
}

// Why a record cannot be deleted: what still refers to it, each with a
// link to where it is changed.
function referencesNote(named, id, references) {
  const items = references.flatMap((r, i) => {
    const known = referrers[`${r.Table}.${r.Column}`];
    const words = known ? known.words : `${r.What} (${r.Table})`;
    return [i > 0 ? '; ' : '', h('span', { class: 'reference' },
      known ? h('a', { href: known.href(id) }, words) : words, `: ${r.Count}`)];
  });
  return [`Нельзя удалить ${named}: на запись ещё ссылаются — `, ...items,
    '. Сначала измените или удалите эти записи. Ничего не удалено.'];
}

const numeric = (field) => field.type === 'number' || field.type === 'id' || field.type === 'computed';

function compareValues(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), 'ru', { numeric: true, sensitivity: 'base' });
}

class ResourceSection {
  constructor(description) {
    this.d = description;
    this.records = [];
    this.references = new Map();
    this.sort = { key: description.sortBy || 'ID', ascending: true };
    this.filter = '';
    this.view = description.views ? description.views[0] : null;
    this.editing = null;
    this.build();
  }

  build() {
    const d = this.d;
    const prefix = `${d.id}-`;
    this.status = h('p', { class: 'status', role: 'status', hidden: true });
    this.count = h('p', { class: 'count', 'aria-live': 'polite' });
    this.filterInput = h('input', {
      type: 'search', id: `${prefix}filter`, placeholder: 'часть названия, имени, номера…',
      oninput: () => { this.filter = this.filterInput.value.trim().toLowerCase(); this.render(); },
    });
    // A link may open the page already filtered (/load/?filter=ИС-21).
    const asked = new URLSearchParams(location.search).get('filter');
    if (asked) {
      this.filterInput.value = asked;
      this.filter = asked.trim().toLowerCase();
    }
    const tools = [h('label', { for: `${prefix}filter` }, 'Поиск'), this.filterInput];
    if (d.views) {
      const viewSelect = h('select', {
        id: `${prefix}view`,
        onchange: () => { this.view = d.views[viewSelect.selectedIndex]; this.load(); },
      }, d.views.map((view) => h('option', {}, view.label)));
      tools.push(h('label', { for: `${prefix}view` }, 'Показать'), viewSelect);
    }
    this.head = h('tr');
    this.body = h('tbody');
    this.table = h('table', { class: 'records', 'aria-describedby': `${prefix}caption` },
      h('caption', { id: `${prefix}caption` }, d.title), h('thead', {}, this.head), this.body);

    this.form = this.buildForm(prefix);
    this.needsNote = h('p', { class: 'status warn needs', hidden: true });
    // A wide table gets the whole width, its form above it.
    this.element = h('section', { class: d.wide ? 'resource wide' : 'resource', id: d.id, 'aria-labelledby': `${prefix}title` },
      h('h2', { id: `${prefix}title` }, d.title),
      d.about ? h('p', { class: 'about' }, d.about) : null,
      this.needsNote,
      h('div', { class: 'columns' },
        h('div', { class: 'list' }, h('div', { class: 'tools' }, tools), this.status, this.count,
          h('div', { class: 'table-wrap' }, this.table)),
        this.form));
  }

  buildForm(prefix) {
    const d = this.d;
    this.inputs = new Map();
    const rows = [];
    for (const field of d.fields.filter(shown)) {
      const id = `${prefix}f-${field.key}`;
      let input;
      if (field.type === 'flag') {
        input = h('input', { type: 'checkbox', id, name: field.key });
        rows.push(h('div', { class: 'field check' }, input, h('label', { for: id }, field.label)));
      } else {
        if (field.type === 'ref') {
          input = h('select', { id, name: field.key, required: field.required });
        } else if (field.type === 'number') {
          input = h('input', { type: 'number', id, name: field.key, min: field.min ?? 0, step: 1, inputmode: 'numeric', required: field.required });
        } else {
          input = h('input', {
            type: 'text', id, name: field.key, required: field.required,
            placeholder: field.placeholder, pattern: field.pattern, maxlength: field.maxlength || 255,
          });
        }
        rows.push(h('div', { class: 'field' }, h('label', { for: id }, field.label), input,
          field.hint ? h('small', {}, field.hint) : null));
      }
      this.inputs.set(field.key, input);
    }
    this.legend = h('legend');
    this.submit = h('button', { type: 'submit', class: 'primary' });
    this.cancel = h('button', { type: 'button', onclick: () => this.startNew(true) }, 'Отмена');
    this.answer = h('output', { class: 'answer', role: 'status', 'aria-live': 'polite', hidden: true });
    this.editNote = h('p', { class: 'note' }, d.updateSetsAll
      ? 'При изменении сохраняются все поля записи.'
      : 'При изменении пустые поля и нули не меняют сохранённые значения; отметку «да» снять нельзя.');
    const form = h('form', { class: 'record-form', novalidate: false, onsubmit: (event) => { event.preventDefault(); this.save(); } },
      h('fieldset', {}, this.legend, rows, this.editNote,
        h('div', { class: 'buttons' }, this.submit, this.cancel), this.answer));
    if (!d.create && !d.update) form.hidden = true;
    return form;
  }

  fillSelects() {
    for (const field of this.d.fields.filter((f) => f.type === 'ref')) {
      const select = this.inputs.get(field.key);
      const previous = select.value;
      const list = [...(this.references.get(field.key)?.values() || [])];
      list.sort((a, b) => compareValues(field.ref.label(a), field.ref.label(b)));
      const options = [];
      if (!field.required && !list.some((r) => r.ID === 0)) options.push(h('option', { value: 0 }, '— не указано —'));
      if (field.required) options.push(h('option', { value: '', disabled: true }, '— выберите —'));
      for (const record of list) options.push(h('option', { value: record.ID }, field.ref.label(record)));
      select.replaceChildren(...options);
      select.value = previous || (field.required ? '' : '0');
    }
  }

  async load() {
    const d = this.d;
    const refFields = d.fields.filter((f) => f.type === 'ref');
    this.table.setAttribute('aria-busy', 'true');
    const loaded = await withLoading(this.status, 'Загрузка…', async () => {
      const [records, ...lists] = await Promise.all([
        getList(this.view ? this.view.path : d.path),
        ...refFields.map((f) => loadReference(f.ref.path)),
      ]);
      return { records, lists };
    }, errorText);
    this.table.removeAttribute('aria-busy');
    if (!loaded) {
      this.status.append(' ', h('button', { type: 'button', onclick: () => reloadAll() }, 'Повторить'));
      this.records = [];
      this.element.classList.add('failed');
      this.render();
      return;
    }
    this.element.classList.remove('failed');
    this.records = loaded.records;
    refFields.forEach((field, i) => this.references.set(field.key, byId(loaded.lists[i])));
    this.fillSelects();
    this.showNeeds();
    this.render();
  }

  // A form whose lists are empty says where they are filled, in order.
  showNeeds() {
    const needs = Object.entries(this.d.needs || {}).filter(([key]) => (this.references.get(key)?.size ?? 0) === 0);
    this.needsNote.hidden = needs.length === 0;
    this.needsNote.replaceChildren(...(needs.length === 0 ? [] : ['Чтобы внести строку, сначала добавьте: ',
      ...needs.flatMap(([, [what, href]], i) => [i > 0 ? ', ' : '', h('a', { href }, what)]), '.']));
  }

  render() {
    const d = this.d;
    const fields = d.fields;
    this.head.replaceChildren(...fields.map((field) => {
      const active = this.sort.key === field.key;
      const button = h('button', {
        type: 'button', class: 'sort',
        onclick: () => {
          this.sort = { key: field.key, ascending: active ? !this.sort.ascending : true };
          this.render();
        },
      }, field.label, h('span', { 'aria-hidden': 'true' }, active ? (this.sort.ascending ? ' ▲' : ' ▼') : ''));
      return h('th', { scope: 'col', 'aria-sort': active ? (this.sort.ascending ? 'ascending' : 'descending') : 'none' }, button);
    }), ...(d.update || d.card || d.remove ? [h('th', { scope: 'col' }, h('span', { class: 'visually-hidden' }, 'Действия'))] : []));

    const rows = this.records.map((record) => ({
      record,
      cells: fields.map((field) => display(field, record[field.key], this.references)),
    }));
    const visible = this.filter
      ? rows.filter((row) => row.cells.some((cell) => cell.toLowerCase().includes(this.filter)))
      : rows;
    const sortIndex = Math.max(0, fields.findIndex((f) => f.key === this.sort.key));
    const sortField = fields[sortIndex];
    const sortValue = (row) => (numeric(sortField) ? row.record[sortField.key] : row.cells[sortIndex]);
    visible.sort((a, b) => compareValues(sortValue(a), sortValue(b)) * (this.sort.ascending ? 1 : -1));

    this.body.replaceChildren(...visible.map(({ record, cells }) => h('tr', { dataset: { id: record.ID } },
      cells.map((cell, i) => h(i === 0 ? 'th' : 'td', i === 0 ? { scope: 'row' } : {}, cell)),
      d.update || d.card || d.remove ? h('td', { class: 'actions' },
        d.update ? h('button', {
          type: 'button', class: 'edit', 'aria-label': `Изменить запись № ${record.ID}`,
          onclick: () => this.startEdit(record),
        }, 'Изменить') : null,
        d.card ? h('a', { class: 'button edit', href: `${d.card}?id=${record.ID}`, 'aria-label': `Карточка записи № ${record.ID}` }, 'Карточка') : null,
        d.remove ? h('button', {
          type: 'button', class: 'edit', 'aria-label': `Удалить запись № ${record.ID}`,
          onclick: () => this.remove(record),
        }, 'Удалить') : null) : null)));
    if (this.element.classList.contains('failed')) {
      this.count.textContent = '';
    } else if (this.records.length === 0) {
      this.count.textContent = 'Записей пока нет.';
    } else {
      this.count.textContent = `Показано ${visible.length} из ${this.records.length}.`;
    }
  }

  startNew(focus = false) {
    this.editing = null;
    this.legend.textContent = `Новая запись: ${this.d.item}`;
    this.submit.textContent = 'Добавить';
    this.submit.disabled = !this.d.create;
    this.cancel.hidden = true;
    this.editNote.hidden = true;
    this.form.reset();
    this.fillSelects();
    if (focus) this.inputs.values().next().value?.focus();
  }

  startEdit(record) {
    this.editing = record;
    this.legend.textContent = `Изменение записи № ${record.ID}: ${this.d.item}`;
    this.submit.textContent = 'Сохранить';
    this.submit.disabled = false;
    this.cancel.hidden = false;
    this.editNote.hidden = false;
    for (const field of this.d.fields.filter(shown)) {
      const input = this.inputs.get(field.key);
      const value = record[field.key];
      if (field.type === 'flag') input.checked = Boolean(value);
      else input.value = value === undefined || value === null ? '' : String(value);
    }
    this.form.scrollIntoView({ block: 'nearest' });
    this.inputs.values().next().value?.focus();
  }

  // The record as the form holds it, in the API's JSON form.
  formRecord() {
    const record = {};
    if (this.editing) record.ID = this.editing.ID;
    for (const field of this.d.fields.filter(shown)) {
      const input = this.inputs.get(field.key);
      if (field.type === 'flag') record[field.key] = input.checked;
      else if (field.type === 'number' || field.type === 'ref') record[field.key] = Number(input.value) || 0;
      else record[field.key] = input.value.trim();
    }
    return record;
  }

  // Deletes a record once the planner has said yes. A record that others
  // still refer to is kept, and the answer names them with links to where
  // they are changed.
  async remove(record) {
    const named = this.d.name ? `${this.d.item} «${this.d.name(record)}»` : `запись № ${record.ID} (${this.d.item})`;
    if (!window.confirm(`Удалить ${named}?`)) return;
    this.answer.hidden = false;
    setStatus(this.answer, 'loading', 'Удаление…');
    try {
      const result = await write('DELETE', `${this.d.remove}${record.ID}`);
      setStatus(this.answer, result.ok ? 'ok' : 'error',
        result.ok ? 'Готово: запись удалена.' : `Ошибка: ${refusalText(result, this.d)}`);
      if (result.ok) {
        if (this.editing?.ID === record.ID) this.startNew();
        await reloadAll();
      }
    } catch (error) {
      if (error.status === 409 && error.references.length > 0) {
        setStatus(this.answer, 'error', '');
        this.answer.append(...referencesNote(named, record.ID, error.references));
      } else {
        setStatus(this.answer, 'error', error.field || error.code ? `Ошибка: ${refusalText(error, this.d)}` : errorText(error));
        if (error.status === 401) this.answer.append(' ', h('a', { href: '/auth/' }, 'Перейти ко входу'));
      }
    }
    // The button may be far down a long table; the answer is beside the form.
    this.answer.scrollIntoView({ block: 'nearest' });
  }

  // Marks the input of the field the server named as the one it refused.
  markInvalid(key) {
    for (const [name, input] of this.inputs) {
      if (name === key) input.setAttribute('aria-invalid', 'true');
      else input.removeAttribute('aria-invalid');
    }
    if (key) this.inputs.get(key)?.focus();
  }

  // The required text fields the form holds only spaces in: the first, or
  // none.
  blankField() {
    return this.d.fields.filter(shown).find((field) => field.type === 'text' && field.required
      && this.inputs.get(field.key).value.trim() === '');
  }

  // The fields an update of the pattern cannot clear (it keeps every field
  // the body leaves empty, zero or false): those the form clears.
  unclearable(record) {
    if (!this.editing || this.d.updateSetsAll) return [];
    return this.d.fields.filter(shown).filter((field) => {
      const before = this.editing[field.key];
      const after = record[field.key];
      return Boolean(before) && !after;
    });
  }

  // Whether another stored record is the same as `record` by the
  // description's sameAs key (read afresh).
  async sameExists(record) {
    const key = this.d.sameAs.key(record);
    const stored = await getList(this.d.path);
    return stored.some((other) => other.ID !== record.ID && this.d.sameAs.key(other) === key);
  }

  async save() {
    const blank = this.blankField();
    if (blank) {
      this.answer.hidden = false;
      setStatus(this.answer, 'error', `Ошибка: заполните поле «${blank.label}» — одни пробелы не подходят.`);
      this.markInvalid(blank.key);
      return;
    }
    if (!this.form.reportValidity()) return;
    this.markInvalid('');
    const editing = this.editing;
    const record = this.formRecord();
    const kept = this.unclearable(record);
    this.submit.disabled = true;
    setStatus(this.answer, 'loading', 'Отправка…');
    this.answer.hidden = false;
    try {
      if (this.d.sameAs && await this.sameExists(record)) {
        setStatus(this.answer, 'error', `Ошибка: ${this.d.duplicate}`);
        this.markInvalid(this.d.sameAs.field);
        return;
      }
      const result = await write(editing ? 'PATCH' : 'POST', this.d.path, record);
      if (result.ok && kept.length > 0) {
        setStatus(this.answer, 'warn', `Сохранено, но ${kept.length > 1 ? 'поля' : 'поле'} `
          + `${kept.map((f) => `«${f.label}»`).join(', ')} так очистить нельзя: `
          + 'сервер оставил прежнее значение. Выберите другое значение вместо пустого.');
      } else if (result.ok) {
        setStatus(this.answer, 'ok', editing ? 'Готово: изменения сохранены.' : 'Готово: запись добавлена.');
      } else {
        setStatus(this.answer, 'error', `Ошибка: ${refusalText(result, this.d)}`);
        if (result.field) this.markInvalid(result.field);
      }
      if (result.ok) {
        this.startNew();
        await reloadAll();
      }
    } catch (error) {
      setStatus(this.answer, 'error', error.field || error.code ? `Ошибка: ${refusalText(error, this.d)}` : errorText(error));
      if (error.status === 401) this.answer.append(' ', h('a', { href: '/auth/' }, 'Перейти ко входу'));
      if (error.field) this.markInvalid(error.field);
    } finally {
      this.submit.disabled = editing ? false : !this.d.create;
    }
    this.answer.hidden = false;
  }
}

// Without a key the server accepts (where writes need one) the forms are
// shown read-only, with the way to «Вход».
async function showReadOnly(container) {
  let state;
  try {
    state = await access();
  } catch {
    return;  // the lists will say that the server cannot be reached
  }
  if (!state.protected || state.valid) return;
  for (const section of sections) section.form.querySelector('fieldset').disabled = true;
  container.querySelector('h1')?.after(h('p', { class: 'status info read-only' },
    'Только просмотр: изменения защищены ключом. Чтобы вносить их, введите ключ на странице ',
    h('a', { href: '/auth/' }, '«Вход»'), '.'));
}

// Puts one section per description into the container and loads them all.
export async function mountResources(container, descriptions) {
  for (const description of descriptions) {
    const section = new ResourceSection(description);
    // A page of one resource already says its name in its heading.
    if (descriptions.length === 1) section.element.querySelector('h2').classList.add('visually-hidden');
    sections.push(section);
    container.append(section.element);
    section.startNew();
  }
  await Promise.all([reloadAll(), showReadOnly(container)]);
}
