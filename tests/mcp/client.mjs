// An MCP client of the official SDK that starts `norvane mcp` as its stdio
// server, as a desktop assistant or coding agent would, for norvane's bridge
// tests.
//
//   node client.mjs NORVANE_BINARY [ARG...]
//
// The program runs with this process's environment (its profile, server and
// credentials come from there). The client initialises, lists the tools and
// calls them, then prints one JSON object on stdout:
//   {"server": {name, version}, "tools": [names], "add": result, "report": result,
//    "unknown": {code, message}, "logs": [data of log notifications received]}
// A failure prints {"error": {"code", "message"}} instead. Exit status 0 either way.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LoggingMessageNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

const [binary, ...args] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: binary, args: args.length ? args : ['mcp'], env: process.env });
const client = new Client({ name: 'norvane-bridge-test', version: '1.0.0' });
const logs = [];
client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => { logs.push(n.params.data); });

const errorOf = (err) => ({ code: err.code ?? null, message: String(err.message) });
let result;
try {
  await client.connect(transport);
  const tools = await client.listTools();
  result = {
    server: client.getServerVersion(),
    tools: tools.tools.map((t) => t.name).sort(),
    add: await client.callTool({ name: 'add', arguments: { a: 2, b: 3 } }),
    report: await client.callTool({ name: 'report', arguments: { text: 'quiet <&>' } }),
    unknown: await client.callTool({ name: 'nope', arguments: {} }).then((r) => ({ result: r }), errorOf),
    logs,
  };
} catch (err) {
  result = { error: errorOf(err) };
} finally {
  await client.close();
}
process.stdout.write(`${JSON.stringify(result)}\n`);
