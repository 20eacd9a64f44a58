#!/usr/bin/env node
// Makes stategraph's npm packages: `stategraph`, whose commands are launchers (lib/launch.js) that
// run the programs of the one platform package npm installed beside it, and a package of compiled
// programs for each platform given. No package has an install script or downloads anything: npm
// picks the platform package by its os and cpu fields, as it does for any optional dependency.
//
// Each package is laid out in a new temporary folder and packed there with `npm pack`, whose
// tarballs hold fixed times and owners and the files sorted, so that the same inputs give the same
// bytes; the modes are set here, whatever the umask. The tarballs reach DIR only once every one is
// made, each renamed into place whole.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const MAIN_SOURCES = path.join(HERE, 'stategraph'); // the main package as it is shipped, but its version
const LICENSE = path.join(HERE, '..', '..', 'LICENSE');
const { PROGRAMS, PLATFORMS, programFile } = createRequire(import.meta.url)('./stategraph/lib/platforms.js');

const ME = 'make_packages.mjs';
const EXIT_REFUSED = 1; // an input refused: its reason said
const EXIT_TROUBLE = 2; // a usage error, or trouble (npm pack failed, DIR cannot be made)

const USAGE = `usage: node ${ME} --version V --out DIR [--platform NAME=BINDIR]...

Makes stategraph's npm packages in DIR: stategraph-V.tgz, the package whose commands run
the programs of the platform package that fits the machine, and for each --platform
stategraph-NAME-V.tgz (@stategraph/NAME), which holds the programs of BINDIR, the bin
folder of an installed prefix (\`cmake --install BUILD --prefix STAGE\` makes STAGE/bin).
The main package names every platform's package as an optional dependency, whichever are
made here. Nothing is written to DIR unless every package is made.

  --version V             the version of every package: MAJOR.MINOR.PATCH[-PRERELEASE]
  --out DIR               where the tarballs go; made if missing
  --platform NAME=BINDIR  a platform package: NAME is ${Object.keys(PLATFORMS).join(', ')}
  --help                  this text

Exit status: 0 the packages are made; 1 an input refused (a version npm would not take as
it is, an unknown platform, a program missing, not executable or for another machine);
2 a usage error, or trouble (npm pack failed, DIR cannot be made).`;

class failure extends Error {
    constructor(status, message)
    {
        super(message);
        this.status = status;
    }
}
const usageError = (message) => new failure(EXIT_TROUBLE, `${message}\n${USAGE.split('\n')[0]}`);
const refused = (message) => new failure(EXIT_REFUSED, message);

// The command line, as { version, out, platforms: [[NAME, BINDIR]...] }, or null for --help.
function parseArguments(argv)
{
    const options = { platforms: [] };
    for (let i = 0; i < argv.length; ++i) {
        const word = argv[i];
        if (word === '--help' || word === '-h')
            return null;
        const match = /^(--version|--out|--platform)(?:=(.*))?$/s.exec(word);
        if (match === null)
            throw usageError(word.startsWith('-') ? `unknown option ${word}` : `unexpected argument ${word}`);
        const [, option, attached] = match;
        let value = attached;
        if (value === undefined) {
            if (i + 1 >= argv.length)
                throw usageError(`${option} needs a value`);
            value = argv[++i];
        }
        if (value === '')
            throw usageError(`${option} needs a value, not an empty word`);
        if (option === '--platform') {
            const equals = value.indexOf('=');
            if (equals <= 0 || equals === value.length - 1)
                throw usageError(`--platform takes NAME=BINDIR, not ${value}`);
            const name = value.slice(0, equals);
            if (options.platforms.some(([given]) => given === name))
                throw usageError(`--platform ${name} is given twice`);
            options.platforms.push([name, value.slice(equals + 1)]);
        } else {
            const key = option.slice(2);
            if (options[key] !== undefined)
                throw usageError(`${option} is given twice`);
            options[key] = value;
        }
    }
    for (const required of ['version', 'out'])
        if (options[required] === undefined)
            throw usageError(`--${required} is required`);
    return options;
}

// A version as npm keeps it. Build metadata (+...) is refused: npm drops it from a package's version,
// and the main package's dependencies would then name versions that no package has.
const NUMBER = '(?:0|[1-9][0-9]*)';
const PRERELEASE_PART = `(?:${NUMBER}|[0-9]*[A-Za-z-][0-9A-Za-z-]*)`;
const VERSION = new RegExp(`^${NUMBER}\\.${NUMBER}\\.${NUMBER}(?:-${PRERELEASE_PART}(?:\\.${PRERELEASE_PART})*)?$`);

function checkVersion(version)
{
    if (!VERSION.test(version))
        throw refused(`--version ${JSON.stringify(version)} is not a version npm takes as it is ` +
                      '(MAJOR.MINOR.PATCH, or MAJOR.MINOR.PATCH-PRERELEASE; no leading v, zeros or +BUILD)');
}

const ELF_MACHINES = { 62: 'x86-64', 183: '64-bit Arm', 3: 'i386', 40: '32-bit Arm' };
const PE_MACHINES = { 0x8664: 'x86-64', 0xaa64: '64-bit Arm', 0x14c: 'i386' };
const PT_INTERP = 3; // the program header that names a dynamic loader
// What a platform's programs must be, in the terms of formatOf.
const EXPECTED_FORMAT = {
    'linux-x64': 'an ELF program for x86-64',
    'linux-arm64': 'an ELF program for 64-bit Arm',
    'win32-x64': 'a Windows program for x86-64',
};

// What a program's first bytes say it is ("an ELF program for x86-64"), and whether it names a
// dynamic loader (a program that is not statically linked).
function formatOf(bytes)
{
    const u16 = (at) => (at + 2 <= bytes.length ? bytes.readUInt16LE(at) : -1);
    const u32 = (at) => (at + 4 <= bytes.length ? bytes.readUInt32LE(at) : -1);
    if (bytes.subarray(0, 4).equals(Buffer.from('\x7fELF', 'latin1'))) {
        if (bytes[4] !== 2 || bytes[5] !== 1)
            return { format: 'an ELF program that is not 64-bit little-endian', dynamic: false };
        const machine = ELF_MACHINES[u16(18)] ?? `machine ${u16(18)}`;
        const table = bytes.length >= 64 ? Number(bytes.readBigUInt64LE(32)) : -1;
        const size = u16(54);
        let dynamic = false;
        for (let i = 0; table > 0 && i < u16(56); ++i)
            dynamic ||= u32(table + i * size) === PT_INTERP;
        return { format: `an ELF program for ${machine}`, dynamic };
    }
    if (bytes.subarray(0, 2).toString('latin1') === 'MZ') {
        const header = u32(0x3c);
        if (header < 0 || bytes.subarray(header, header + 4).toString('latin1') !== 'PE\0\0')
            return { format: 'an MS-DOS program', dynamic: false };
        const machine = PE_MACHINES[u16(header + 4)] ?? `machine 0x${u16(header + 4).toString(16)}`;
        return { format: `a Windows program for ${machine}`, dynamic: false };
    }
    if (bytes.subarray(0, 2).toString('latin1') === '#!')
        return { format: 'a script', dynamic: false };
    return { format: 'not a program this knows', dynamic: false };
}

const HEADER_BYTES = 65536; // where an ELF program's headers lie, and a PE's

// Checks that BINDIR holds every program of the platform, each a file this platform runs.
function checkPrograms(name, bindir)
{
    if (!Object.hasOwn(PLATFORMS, name))
        throw refused(`unknown platform ${name}: the platforms are ${Object.keys(PLATFORMS).join(', ')}`);
    const platform = PLATFORMS[name];
    let folder;
    try {
        folder = fs.statSync(bindir);
    } catch (error) {
        throw refused(`--platform ${name}: cannot read ${bindir}: ${error.message}`);
    }
    if (!folder.isDirectory())
        throw refused(`--platform ${name}: ${bindir} is not a folder`);
    const linked = []; // programs that name a dynamic loader
    for (const file of platform.files) {
        const program = path.join(bindir, file);
        let stats;
        try {
            stats = fs.statSync(program);
        } catch {
            throw refused(`--platform ${name}: ${program} is missing (${bindir} needs ${platform.files.join(', ')})`);
        }
        if (!stats.isFile())
            throw refused(`--platform ${name}: ${program} is not a file`);
        if (platform.os !== 'win32' && (stats.mode & 0o111) === 0)
            throw refused(`--platform ${name}: ${program} is not executable`);
        const bytes = Buffer.alloc(Math.min(HEADER_BYTES, stats.size));
        const descriptor = fs.openSync(program, 'r');
        try {
            fs.readSync(descriptor, bytes, 0, bytes.length, 0);
        } finally {
            fs.closeSync(descriptor);
        }
        const { format, dynamic } = formatOf(bytes);
        if (format !== EXPECTED_FORMAT[name])
            throw refused(`--platform ${name}: ${program} is ${format}, not ${EXPECTED_FORMAT[name]}`);
        if (dynamic)
            linked.push(file);
    }
    if (linked.length > 0)
        process.stderr.write(`${ME}: warning: in ${bindir}, ${linked.join(', ')} ${linked.length > 1 ? 'are' : 'is'} ` +
                             `dynamically linked: the package @stategraph/${name} runs only where that C library is\n`);
}

// Makes `folder` and the folders above it that are missing. (Node's own recursive mkdir loops for
// ever where the kernel answers ENOENT under a parent that exists, as in /proc.)
function makeFolders(folder)
{
    const missing = [];
    for (let at = path.resolve(folder); !fs.existsSync(at); at = path.dirname(at))
        missing.unshift(at);
    for (const at of missing)
        fs.mkdirSync(at);
}

// The folders this run made, removed however it ends: only they and what npm wrote in them.
const made = [];

function newFolder(parent, prefix)
{
    const folder = fs.mkdtempSync(path.join(parent, prefix));
    made.push(folder);
    return folder;
}

function removeMade()
{
    for (const folder of made.splice(0))
        fs.rmSync(folder, { recursive: true, force: true });
}

// Writes a file the package holds with the given mode, whatever the umask.
function writeFile(folder, name, content, mode)
{
    const file = path.join(folder, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content, { flag: 'wx' });
    fs.chmodSync(file, mode);
}

const json = (value) => JSON.stringify(value, null, 2) + '\n';

// Lays out the main package in `folder`: its sources, and its version and dependencies.
function layOutMain(folder, version)
{
    const template = JSON.parse(fs.readFileSync(path.join(MAIN_SOURCES, 'package.json'), 'utf8'));
    const bins = Object.keys(template.bin ?? {}).sort();
    if (json(bins) !== json([...PROGRAMS].sort()))
        throw new failure(EXIT_TROUBLE, `${MAIN_SOURCES}/package.json's bin names ${bins.join(', ')}, ` +
                                            `not the programs ${PROGRAMS.join(', ')} of lib/platforms.js`);
    const { name, ...rest } = template;
    const optionalDependencies = {};
    for (const platform of Object.values(PLATFORMS))
        optionalDependencies[platform.package] = version;
    writeFile(folder, 'package.json', json({ name, version, ...rest, optionalDependencies }), 0o644);
    for (const program of PROGRAMS)
        writeFile(folder, template.bin[program], fs.readFileSync(path.join(MAIN_SOURCES, template.bin[program])), 0o755);
    for (const file of fs.readdirSync(path.join(MAIN_SOURCES, 'lib')).sort())
        writeFile(folder, path.join('lib', file), fs.readFileSync(path.join(MAIN_SOURCES, 'lib', file)), 0o644);
    writeFile(folder, 'README.md', fs.readFileSync(path.join(MAIN_SOURCES, 'README.md')), 0o644);
    writeFile(folder, 'LICENSE', fs.readFileSync(LICENSE), 0o644);
    return template.license;
}

// Lays out the package of one platform's programs in `folder`.
function layOutPlatform(folder, name, bindir, version, license)
{
    const platform = PLATFORMS[name];
    // No libc field: the Linux programs are statically linked, so they run on glibc and musl systems
    // alike, where a libc field would keep the package off one of them. preferUnplugged asks Yarn to
    // keep the package as files on disk, since a program inside a zip archive cannot be run.
    const manifest = {
        name: platform.package,
        version,
        description: `stategraph's programs for ${platform.machine}, which the stategraph package runs`,
        license,
        os: [platform.os],
        cpu: [platform.cpu],
        files: ['bin/'],
        preferUnplugged: true,
    };
    writeFile(folder, 'package.json', json(manifest), 0o644);
    for (const file of platform.files)
        writeFile(folder, path.join('bin', file), fs.readFileSync(path.join(bindir, file)), 0o755);
    const list = platform.files.map((file) => `\`${file}\``);
    const readme = `# ${platform.package}

stategraph's programs, version ${version}, for ${platform.machine}: ${list.join(', ')}.

Install the \`stategraph\` package rather than this one: it depends on this package where it fits
the machine, and its commands run the programs from here. This package alone puts no command on
the PATH.
`;
    writeFile(folder, 'README.md', readme, 0o644);
    writeFile(folder, 'LICENSE', fs.readFileSync(LICENSE), 0o644);
}

// Runs `layOut`, which writes a package into `folder`; a failure (a full disk) names the folder.
function layingOut(folder, layOut)
{
    try {
        return layOut();
    } catch (error) {
        if (error instanceof failure)
            throw error;
        throw new failure(EXIT_TROUBLE, `cannot lay out a package in ${folder}: ${error.message}`);
    }
}

let packing = null; // the npm pack that is running, to end with this script

// Packs the package laid out in `folder` into `destination`; returns the tarball's name.
function pack(folder, destination)
{
    return new Promise((resolve, reject) => {
        const args = ['pack', '--ignore-scripts', '--json', '--update-notifier=false', '--pack-destination', destination];
        const child = spawn('npm', args, { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
        packing = child;
        const out = [];
        const err = [];
        child.stdout.on('data', (chunk) => out.push(chunk));
        child.stderr.on('data', (chunk) => err.push(chunk));
        child.on('error', (error) => reject(new failure(EXIT_TROUBLE, `cannot run npm: ${error.message}`)));
        child.on('close', (code, signal) => {
            packing = null;
            const said = Buffer.concat(err).toString().trim();
            if (code !== 0) {
                const how = signal !== null ? `was killed by ${signal}` : `exited ${code}`;
                reject(new failure(EXIT_TROUBLE, `npm pack in ${folder} ${how}${said ? ':\n' + said : ''}`));
                return;
            }
            try {
                resolve(JSON.parse(Buffer.concat(out).toString())[0].filename);
            } catch {
                reject(new failure(EXIT_TROUBLE, `npm pack in ${folder} said no tarball's name:\n${said}`));
            }
        });
    });
}

async function makePackages({ version, out, platforms })
{
    checkVersion(version);
    for (const [name, bindir] of platforms)
        checkPrograms(name, bindir);
    try {
        makeFolders(out);
    } catch (error) {
        throw new failure(fs.existsSync(out) ? EXIT_REFUSED : EXIT_TROUBLE, `--out ${out}: ${error.message}`);
    }
    if (!fs.statSync(out).isDirectory())
        throw refused(`--out ${out} is not a folder`);

    // npm names a tarball after its package, a scope's @ dropped and its / made a -.
    const tarballs = [`stategraph-${version}.tgz`, ...platforms.map(([name]) => `stategraph-${name}-${version}.tgz`)];
    for (const tarball of tarballs)
        if (fs.existsSync(path.join(out, tarball)) && fs.statSync(path.join(out, tarball)).isDirectory())
            throw refused(`${path.join(out, tarball)} is a folder, where the tarball would go`);

    const staging = newFolder(out, '.make_packages-');
    const packed = [];
    const main = newFolder(os.tmpdir(), 'stategraph-npm-');
    const license = layingOut(main, () => layOutMain(main, version));
    packed.push(await pack(main, staging));
    for (const [name, bindir] of platforms) {
        const folder = newFolder(os.tmpdir(), `stategraph-npm-${name}-`);
        layingOut(folder, () => layOutPlatform(folder, name, bindir, version, license));
        packed.push(await pack(folder, staging));
    }
    if (json(packed) !== json(tarballs))
        throw new failure(EXIT_TROUBLE, `npm pack made ${packed.join(', ')}, not ${tarballs.join(', ')}`);
    for (const tarball of tarballs) {
        fs.renameSync(path.join(staging, tarball), path.join(out, tarball));
        process.stdout.write(path.join(out, tarball) + '\n');
    }
}

// A signal ends npm pack and this script alike, leaving none of their folders, and this script
// dies of it, as its caller expects.
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.on(signal, () => {
        packing?.kill(signal);
        removeMade();
        process.removeAllListeners(signal);
        process.kill(process.pid, signal);
    });
}

try {
    const options = parseArguments(process.argv.slice(2));
    if (options === null)
        process.stdout.write(USAGE + '\n');
    else
        await makePackages(options);
} catch (error) {
    if (!(error instanceof failure))
        error = new failure(EXIT_TROUBLE, error.message);
    process.stderr.write(`${ME}: ${error.message}\n`);
    process.exitCode = error.status;
} finally {
    removeMade();
}
