// An MCP server of the official SDK behind its Streamable HTTP transport, at
// /v1/mcp on 127.0.0.1, standing in for the service's MCP endpoint in
// norvane's bridge tests and benchmark.
//
//   node server.mjs --token TOKEN [--port N]
//
// Every request must carry "Authorization: Bearer TOKEN" (else 401 with a
// JSON body). Stateless: the bridge keeps no session, so each POST gets a
// fresh server and transport, as the SDK asks for stateless use. Tools:
//   add     {a, b} -> the sum as text
//   report  {text} -> logs a message to the client first (an extra event in
//                     the answer's stream), then returns the text upper-cased
// Prints the port on stdout once it accepts connections.
import http from 'node:http';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';

function parseArgs(argv) {
  const opts = { port: 0, token: '' };
  for (let i = 0; i < argv.length; i += 1) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--port': opts.port = Number(value); i += 1; break;
      case '--token': opts.token = value; i += 1; break;
      default:
        process.stderr.write(`unknown argument ${argv[i]}\n`);
        process.exit(2);
    }
  }
  if (!opts.token) {
    process.stderr.write('--token is required\n');
    process.exit(2);
  }
  return opts;
}

function buildServer() {
  const server = new McpServer({ name: 'norvane-test', version: '1.0.0' }, { capabilities: { logging: {} } });
  server.registerTool('add', {
    description: 'Adds two numbers',
    inputSchema: { a: z.number(), b: z.number() },
  }, async ({ a, b }) => ({ content: [{ type: 'text', text: String(a + b) }] }));
  server.registerTool('report', {
    description: 'Logs a line, then answers with the text in capitals',
    inputSchema: { text: z.string() },
  }, async ({ text }, extra) => {
    await extra.sendNotification({ method: 'notifications/message', params: { level: 'info', data: `working on ${text}` } });
    return { content: [{ type: 'text', text: text.toUpperCase() }] };
  });
  return server;
}

const opts = parseArgs(process.argv.slice(2));

const httpServer = http.createServer(async (req, res) => {
  if (req.url !== '/v1/mcp') {
    res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    return;
  }
  if (req.headers.authorization !== `Bearer ${opts.token}`) {
    res.writeHead(401, { 'content-type': 'application/json' }).end('{"message":"invalid bearer token"}');
    return;
  }
  const server = buildServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
  res.on('close', () => {
    transport.close();
    server.close();
  });
  try {
    await server.connect(transport);
    await transport.handleRequest(req, res);
  } catch (err) {
    process.stderr.write(`request failed: ${err.stack}\n`);
    if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' }).end(String(err));
  }
});

httpServer.listen(opts.port, '127.0.0.1', () => {
  process.stdout.write(`${httpServer.address().port}\n`);
});
