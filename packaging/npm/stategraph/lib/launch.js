'use strict';
// Runs one of stategraph's programs from the platform package that npm installed beside this one,
// as though the caller had run the program itself: the same arguments, environment and standard
// streams, and the program's exit status, or its death by a signal, as the launcher's own. Callers
// (the conformance suite among them) tell a crash from a refusal by that, so a launcher that turned
// a SIGSEGV into an exit status would hide the crash.

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { PLATFORMS, programFile } = require('./platforms.js');
const { version } = require('../package.json');

// Where the program cannot be run at all, the launcher exits as a shell does: its statuses must never
// read as the program's own answer (1, a broken rule) or trouble (2), and the conformance suite reads
// these as "could not run".
const NOT_FOUND = 127; // no package for this platform, or no program in it
const CANNOT_RUN = 126; // the program is there, but will not start

// Signals that reach the launcher and are meant for the program: a terminal's interrupt and hang-up,
// and a supervisor's request to stop.
const FORWARDED = ['SIGINT', 'SIGTERM', 'SIGHUP'];

class launch_error extends Error {
    constructor(status, message)
    {
        super(message);
        this.status = status;
    }
}

// The file of `program` in this platform's package, or a launch_error that says what is missing and
// what to do.
function programPath(program)
{
    const key = `${process.platform}-${process.arch}`;
    const platform = Object.hasOwn(PLATFORMS, key) ? PLATFORMS[key] : undefined;
    if (platform === undefined) {
        const known = Object.keys(PLATFORMS).join(', ');
        throw new launch_error(NOT_FOUND, `stategraph's npm packages hold no programs for ${key}, only for ` +
                                              `${known}; build the programs from stategraph's sources instead`);
    }
    const reinstall = `npm install ${platform.package}@${version}`;
    let manifest;
    try {
        manifest = require.resolve(`${platform.package}/package.json`);
    } catch {
        throw new launch_error(NOT_FOUND,
            `the programs for ${key} are in the package ${platform.package}, which is not installed. ` +
            'npm installs it with stategraph as an optional dependency, and leaves it out where optional ' +
            'dependencies are omitted (--omit=optional), where package-lock.json lacks it (npm can write ' +
            'one so on another platform: remove package-lock.json and node_modules, and install again) or ' +
            `where it cannot be fetched (offline). Install it beside stategraph: ${reinstall}`);
    }
    const folder = path.dirname(manifest);
    let installed;
    try {
        installed = JSON.parse(fs.readFileSync(manifest, 'utf8')).version;
    } catch (error) {
        throw new launch_error(NOT_FOUND, `cannot read ${manifest}: ${error.message}; reinstall it: ${reinstall}`);
    }
    // The two are made together, and the programs of another version would answer for it.
    if (installed !== version) {
        throw new launch_error(NOT_FOUND, `stategraph ${version} runs the programs of ${platform.package} ` +
                                              `${version}, but ${installed} is installed (in ${folder}): ${reinstall}`);
    }
    const file = path.join(folder, 'bin', programFile(platform, program));
    let stats;
    try {
        stats = fs.statSync(file);
    } catch {
        throw new launch_error(NOT_FOUND, `${platform.package} is installed (in ${folder}) but has no ` +
                                              `bin/${path.basename(file)}; reinstall it: ${reinstall}`);
    }
    if (!stats.isFile())
        throw new launch_error(CANNOT_RUN, `${file} is not a file; reinstall ${platform.package}: ${reinstall}`);
    try {
        fs.accessSync(file, fs.constants.X_OK);
    } catch {
        throw new launch_error(CANNOT_RUN, `${file} is not executable (mode ${(stats.mode & 0o7777).toString(8)}); ` +
                                               `reinstall ${platform.package}: ${reinstall}`);
    }
    return file;
}

// Node reads its arguments as UTF-8, so bytes that are not (a file name in Latin-1) reach it as
// U+FFFD and would reach the program changed: a launcher must refuse them rather than name another
// file. Only Linux says which bytes were given (/proc/self/cmdline); elsewhere nothing is checked.
function checkArgumentsUnchanged(args, file)
{
    if (process.platform !== 'linux' || !args.some((arg) => arg.includes('\uFFFD')))
        return;
    let given;
    try {
        given = fs.readFileSync('/proc/self/cmdline');
    } catch {
        return;
    }
    const words = given.subarray(0, given.length - 1).toString('latin1').split('\0');
    const own = words.slice(words.length - args.length);
    args.forEach((arg, index) => {
        if (!Buffer.from(arg, 'utf8').equals(Buffer.from(own[index] ?? '', 'latin1')))
            throw new launch_error(CANNOT_RUN, `argument ${index + 1} is not UTF-8, and Node, which runs ` +
                                                   'this launcher, would pass it on changed; run the ' +
                                                   `program itself: ${file}`);
    });
}

function ignore() {}

// Ends the launcher by `signal`, as the program ended. Node ignores SIGPIPE and keeps SIGUSR1 (its
// inspector) and SIGSEGV (WebAssembly's traps) for itself: a listener added and removed leaves each
// signal at its default action, which ends the process. SIGKILL and SIGSTOP take no listener.
function dieOf(signal)
{
    try {
        process.on(signal, ignore);
        process.removeListener(signal, ignore);
    } catch {
        // a signal that takes no listener is at its default action already
    }
    process.kill(process.pid, signal);
    // Only a signal that does not end a process gets here, which no program dies of: as a shell says.
    process.exitCode = 128 + (os.constants.signals[signal] ?? 0);
}

function say(program, message)
{
    process.stderr.write(`${program}: ${message}\n`);
}

// Runs `program` with the launcher's own arguments; the launcher ends as the program does.
function run(program)
{
    const args = process.argv.slice(2);
    let file;
    try {
        file = programPath(program);
        checkArgumentsUnchanged(args, file);
    } catch (error) {
        if (!(error instanceof launch_error))
            throw error;
        say(program, error.message);
        process.exitCode = error.status;
        return;
    }
    // Listening before the program starts, so that no signal sent once it runs can end the launcher
    // alone; a listener runs only after this function, when `child` is set. On Windows the console
    // gives Ctrl-C and its closing to every process attached to it, the program too, and Node could
    // only end the program outright, before it cleans up: there the launcher outlives them and waits.
    let child;
    const forward = process.platform === 'win32' ? ignore : (signal) => child?.kill(signal);
    for (const signal of FORWARDED)
        process.on(signal, forward);
    const stopForwarding = () => {
        for (const signal of FORWARDED)
            process.removeListener(signal, forward);
    };
    try {
        child = spawn(file, args, { stdio: 'inherit' });
    } catch (error) {
        // Node throws, rather than reports, the failures it does not expect of a program's start.
        stopForwarding();
        say(program, `cannot run ${file}: ${error.message}`);
        process.exitCode = CANNOT_RUN;
        return;
    }
    // A program that cannot start has no pid; its error may come with an exit, whose status is no
    // program's. (A signal that cannot be forwarded, to a program that has ended, is no error.)
    child.on('error', (error) => {
        if (child.pid !== undefined)
            return;
        stopForwarding();
        say(program, `cannot run ${file}: ${error.message}`);
        process.exitCode = error.code === 'ENOENT' ? NOT_FOUND : CANNOT_RUN;
    });
    child.on('exit', (code, signal) => {
        stopForwarding();
        if (child.pid === undefined)
            return;
        if (signal !== null)
            dieOf(signal);
        else
            process.exitCode = code;
    });
}

module.exports = { run };
