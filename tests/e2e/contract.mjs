// The page contract (web/protocol.schema.json) for the browser tests: every
// text frame a page sends (an IntentFrame) and receives (a ServerFrame) on
// its WebSocket is checked, and what breaks the contract is kept for the
// test file to fail on. The checker knows the keywords the schema uses
// ($ref to a definition, type, const, enum, properties, required,
// additionalProperties, items and additionalItems, minItems, minimum,
// oneOf, anyOf, allOf, not); the server's tests check the same frames with a
// full JSON Schema validator.
import { readFileSync } from 'node:fs';

const schema = JSON.parse(readFileSync(new URL('../../web/protocol.schema.json', import.meta.url), 'utf8'));

function typeMatches(type, value) {
  switch (type) {
    case 'null':
      return value === null;
    case 'boolean':
      return typeof value === 'boolean';
    case 'string':
      return typeof value === 'string';
    case 'number':
      return typeof value === 'number';
    case 'integer':
      return Number.isInteger(value);
    case 'array':
      return Array.isArray(value);
    case 'object':
      return typeof value === 'object' && value !== null && !Array.isArray(value);
    default:
      throw new Error(`contract: unknown type ${type}`);
  }
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Why `value` at `path` breaks `node`, or null.
function violation(node, value, path) {
  if (node.$ref) return violation(schema.definitions[node.$ref.replace('#/definitions/', '')], value, path);
  if (node.type !== undefined && ![node.type].flat().some((type) => typeMatches(type, value))) {
    return `${path}: not ${[node.type].flat().join(' or ')}`;
  }
  if ('const' in node && !same(node.const, value)) return `${path}: not ${JSON.stringify(node.const)}`;
  if (node.enum && !node.enum.some((allowed) => same(allowed, value))) return `${path}: ${JSON.stringify(value)} is none of the values`;
  if (node.minimum !== undefined && typeof value === 'number' && value < node.minimum) return `${path}: below ${node.minimum}`;
  if (typeMatches('object', value)) {
    for (const name of node.required ?? []) if (!(name in value)) return `${path}: no "${name}"`;
    for (const [name, item] of Object.entries(value)) {
      const property = node.properties?.[name];
      if (property) {
        const found = violation(property, item, `${path}.${name}`);
        if (found) return found;
      } else if (node.additionalProperties === false) {
        return `${path}: unknown field "${name}"`;
      }
    }
  }
  if (Array.isArray(value)) {
    if (node.minItems !== undefined && value.length < node.minItems) return `${path}: fewer than ${node.minItems} items`;
    const tuple = Array.isArray(node.items);
    if (tuple && node.additionalItems === false && value.length > node.items.length) return `${path}: too many items`;
    for (const [index, item] of value.entries()) {
      const itemSchema = tuple ? node.items[index] : node.items;
      const found = itemSchema && violation(itemSchema, item, `${path}[${index}]`);
      if (found) return found;
    }
  }
  for (const member of node.allOf ?? []) {
    const found = violation(member, value, path);
    if (found) return found;
  }
  if (node.anyOf && !node.anyOf.some((member) => !violation(member, value, path))) return `${path}: matches none of anyOf`;
  if (node.oneOf && node.oneOf.filter((member) => !violation(member, value, path)).length !== 1) {
    return `${path}: does not match exactly one of oneOf`;
  }
  if (node.not && !violation(node.not, value, path)) return `${path}: matches what it must not`;
  return null;
}

// What the pages of a test file sent and received that breaks the contract.
export const contractViolations = [];

function check(definition, payload) {
  if (typeof payload !== 'string') return;
  let message;
  try {
    message = JSON.parse(payload);
  } catch {
    contractViolations.push(`${definition} ${payload.slice(0, 200)}: not JSON`);
    return;
  }
  const found = violation(schema.definitions[definition], message, 'frame');
  if (found) contractViolations.push(`${definition} ${payload.slice(0, 200)}: ${found}`);
}

// Checks every text frame of the page's WebSockets from now on.
export function checkFrames(page) {
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => check('IntentFrame', payload));
    socket.on('framereceived', ({ payload }) => check('ServerFrame', payload));
  });
}
