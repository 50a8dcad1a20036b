// An MCP client of the official SDK that starts `norvane mcp` as its stdio
// server against the stand-in's demo MCP endpoint. It initialises (the SDK
// checks the server's answers against the protocol's schemas), lists the
// tools and calls list_clusters, then prints one JSON object on stdout:
//   {"server": {name, version}, "tools": [names], "clusters": [names]}
// A failure prints {"error": {"code", "message"}} instead. Exit status 0 either way.
//
//   node demo_client.mjs NORVANE_BINARY
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [binary] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: binary, args: ['mcp'], env: process.env });
const client = new Client({ name: 'norvane-demo-test', version: '1.0.0' });

let result;
try {
  await client.connect(transport);
  const tools = await client.listTools();
  const listed = await client.callTool({ name: 'list_clusters', arguments: {} });
  result = {
    server: client.getServerVersion(),
    tools: tools.tools.map((t) => t.name),
    clusters: JSON.parse(listed.content[0].text).map((c) => c.name),
  };
} catch (err) {
  result = { error: { code: err.code ?? null, message: String(err.message) } };
} finally {
  await client.close();
}
process.stdout.write(`${JSON.stringify(result)}\n`);
