// Joins the novel's chapter files (data/chapter_N.json, each with a title and a text) into the one
// UTF-8 text that chain-build reads: chapters in numeric order, each opened by its title on a line
// of its own, one blank line between chapters. Usage: node join_chapters.mjs DATA_DIR OUTPUT
import { readdirSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';

const [dataDir, output] = process.argv.slice(2);
if (!dataDir || !output) {
  console.error('usage: node join_chapters.mjs DATA_DIR OUTPUT');
  process.exit(2);
}

const chapters = readdirSync(dataDir)
  .map((name) => /^chapter_(\d+)\.json$/.exec(name))
  .filter(Boolean)
  .map((match) => ({ file: match[0], number: Number(match[1]) }))
  .sort((a, b) => a.number - b.number);
if (chapters.length === 0) {
  console.error(`join_chapters: ${dataDir} holds no chapter_N.json files`);
  process.exit(1);
}

const blocks = chapters.map(({ file }) => {
  const { title, text } = JSON.parse(readFileSync(join(dataDir, file), 'utf8'));
  if (typeof title !== 'string' || typeof text !== 'string') {
    console.error(`join_chapters: ${file} lacks a title or a text`);
    process.exit(1);
  }
  // Each text already ends with its line end; a second one makes the blank line between chapters.
  const body = text.replace(/\r\n/g, '\n');
  return `${title}\n${body.endsWith('\n') ? body : body + '\n'}`;
});

writeFileSync(`${output}.tmp`, blocks.join('\n'));
renameSync(`${output}.tmp`, output);
