// The types of the site's xterm/xterm.mjs: npm's @xterm/xterm.
export * from '@xterm/xterm';
