// Writes src/protocol.generated.ts, the page's types of the page-server
// contract, from protocol.schema.json: one exported type per definition,
// descriptions as doc comments. The build runs it before the type check;
// the file is not kept in git. It understands the part of JSON Schema the
// contract uses: $ref to a definition, const, enum, type (one or a list),
// properties with required, items (a schema or a tuple), oneOf/anyOf as a
// union and allOf as an intersection. Members of a union that only add
// `required` or `not` constraints narrow nothing a type can say and are
// left out. In an object that lists no `required`, a property given by
// `const` is a union member's tag and always present. The file is rewritten only when its text changes, so the build
// does not see a new input each time.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const schema = JSON.parse(readFileSync(join(web, 'protocol.schema.json'), 'utf8'));
const target = join(web, 'src', 'protocol.generated.ts');

const shapeKeys = ['type', 'properties', '$ref', 'const', 'enum', 'anyOf', 'oneOf', 'allOf', 'items'];
const hasShape = (node) => shapeKeys.some((key) => key in node);

function comment(text, indent) {
  if (!text) return '';
  return `${indent}/** ${text.replace(/\*\//g, '*\\/')} */\n`;
}

function literal(value) {
  return value === null ? 'null' : JSON.stringify(value).replace(/"/g, "'");
}

function union(members, indent) {
  const shaped = members.filter(hasShape);
  if (shaped.length === 0) return null;
  return shaped.map((member) => typeOf(member, indent)).join(' | ');
}

function objectType(node, indent) {
  const properties = node.properties ?? {};
  const names = Object.keys(properties);
  if (names.length === 0) return node.additionalProperties === false ? 'Record<string, never>' : 'Record<string, unknown>';
  const required = new Set(node.required ?? names.filter((name) => 'const' in properties[name]));
  const inner = `${indent}  `;
  const lines = names.map((name) => {
    const property = properties[name];
    const optional = required.has(name) ? '' : '?';
    return `${comment(property.description, inner)}${inner}${name}${optional}: ${typeOf(property, inner)};`;
  });
  return `{\n${lines.join('\n')}\n${indent}}`;
}

function plainType(type, node, indent) {
  switch (type) {
    case 'string':
      return 'string';
    case 'number':
    case 'integer':
      return 'number';
    case 'boolean':
      return 'boolean';
    case 'null':
      return 'null';
    case 'array':
      if (Array.isArray(node.items)) return `[${node.items.map((item) => typeOf(item, indent)).join(', ')}]`;
      if (!node.items) return 'unknown[]';
      return /[|&]/.test(typeOf(node.items, indent)) ? `(${typeOf(node.items, indent)})[]` : `${typeOf(node.items, indent)}[]`;
    case 'object':
      return objectType(node, indent);
    default:
      throw new Error(`protocol-types: no TypeScript for type "${type}"`);
  }
}

function typeOf(node, indent = '') {
  if (node.$ref) {
    const found = /^#\/definitions\/(\w+)$/.exec(node.$ref);
    if (!found) throw new Error(`protocol-types: cannot follow ${node.$ref}`);
    return found[1];
  }
  if ('const' in node) return literal(node.const);
  if (node.enum) return node.enum.map(literal).join(' | ');
  const parts = [];
  if (node.type !== undefined) {
    const types = Array.isArray(node.type) ? node.type : [node.type];
    parts.push(types.map((type) => plainType(type, node, indent)).join(' | '));
  } else if (node.properties) {
    parts.push(objectType(node, indent));
  }
  for (const key of ['oneOf', 'anyOf']) {
    const members = node[key] && union(node[key], indent);
    if (members) parts.push(parts.length > 0 ? `(${members})` : members);
  }
  for (const member of node.allOf ?? []) parts.push(typeOf(member, indent));
  if (parts.length === 0) return 'unknown';
  return parts.length === 1 ? parts[0] : parts.map((part) => (part.includes(' | ') ? `(${part})` : part)).join(' & ');
}

const blocks = Object.entries(schema.definitions).map(
  ([name, node]) => `${comment(node.description, '')}export type ${name} = ${typeOf(node)};\n`,
);
const text = `// Generated from web/protocol.schema.json by web/scripts/protocol-types.mjs; do not edit.\n\n${blocks.join('\n')}`;
if (!existsSync(target) || readFileSync(target, 'utf8') !== text) writeFileSync(target, text);
