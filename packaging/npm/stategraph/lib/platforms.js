'use strict';
// What the npm packages hold, shared by the launcher and make_packages.mjs: the programs that the
// stategraph package puts on the PATH, and for each platform that stategraph ships programs for
// (named as Node's process.platform and process.arch name it), the package that holds them.

// The programs a user runs, a launcher each.
const PROGRAMS = ['stategraph', 'stategraph-check', 'stategraph-conformance', 'stategraph-scale'];

// os and cpu are the package.json fields by which npm installs only the package that fits; files
// are what its bin/ holds. On Linux the conformance runner starts every reader in stategraph-box,
// which it finds beside its own file, so the box comes along, though no launcher runs it.
const PLATFORMS = {
    'linux-x64': {
        package: '@stategraph/linux-x64',
        os: 'linux',
        cpu: 'x64',
        machine: 'Linux on x86-64',
        files: [...PROGRAMS, 'stategraph-box'],
    },
    'linux-arm64': {
        package: '@stategraph/linux-arm64',
        os: 'linux',
        cpu: 'arm64',
        machine: 'Linux on 64-bit Arm',
        files: [...PROGRAMS, 'stategraph-box'],
    },
    'win32-x64': {
        package: '@stategraph/win32-x64',
        os: 'win32',
        cpu: 'x64',
        machine: '64-bit Windows',
        files: PROGRAMS.map((program) => program + '.exe'),
    },
};

// The file in a platform package's bin/ that runs `program`.
function programFile(platform, program)
{
    return platform.os === 'win32' ? program + '.exe' : program;
}

module.exports = { PROGRAMS, PLATFORMS, programFile };
