// A real OAuth 2.0 / OpenID provider (oidc-provider) laid out like the
// service's authorisation server, for norvane's login tests:
//   issuer            <base>/realms/<org>
//   authorise         <base>/realms/<org>/protocol/openid-connect/auth
//   token             <base>/realms/<org>/protocol/openid-connect/token
// The public client "clients" (PKCE S256, refresh tokens through offline_access)
// and, when --ci-secret is given, the confidential client "ci-client" for the
// client-credentials grant. Logins finish without a person: the interaction
// route signs a fixed account in and grants what was asked (or, for a
// login_hint of "deny", refuses it).
//
//   node server.mjs [--port N] [--org ORG] [--redirect-port P]... [--ci-secret S]
//                   [--access-ttl SECONDS] [--client-auth any|basic|post]
// --client-auth basic refuses a client secret sent in the form, post refuses
// one sent in an Authorization header (servers that know only one of the two).
// Prints the base URL on stdout once it accepts connections.
import http from 'node:http';
import { generateKeyPairSync } from 'node:crypto';
import Provider from 'oidc-provider';

function parseArgs(argv) {
  const opts = { port: 0, org: 'test-org', redirectPorts: [8484], ciSecret: '', accessTtl: 3600, clientAuth: 'any' };
  for (let i = 0; i < argv.length; i += 1) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--port': opts.port = Number(value); i += 1; break;
      case '--org': opts.org = value; i += 1; break;
      case '--redirect-port': opts.redirectPorts.push(Number(value)); i += 1; break;
      case '--ci-secret': opts.ciSecret = value; i += 1; break;
      case '--access-ttl': opts.accessTtl = Number(value); i += 1; break;
      case '--client-auth': opts.clientAuth = value; i += 1; break;
      default:
        process.stderr.write(`unknown argument ${argv[i]}\n`);
        process.exit(2);
    }
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
const prefix = `/realms/${opts.org}`;
const accountId = 'test-user';
const authPath = '/protocol/openid-connect/auth';
const tokenPath = '/protocol/openid-connect/token';

function clients() {
  const list = [{
    client_id: 'clients',
    token_endpoint_auth_method: 'none',
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
    redirect_uris: [...new Set(opts.redirectPorts)].map((p) => `http://localhost:${p}/`),
  }];
  if (opts.ciSecret) {
    // Registered for client_secret_basic; oidc-provider accepts the secret in
    // the form (client_secret_post) for such a client as well.
    list.push({
      client_id: 'ci-client',
      client_secret: opts.ciSecret,
      token_endpoint_auth_method: 'client_secret_basic',
      grant_types: ['client_credentials'],
      response_types: [],
      redirect_uris: [],
      scope: 'offline_access',
    });
  }
  return list;
}

function signingKeys() {
  const { privateKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  return { keys: [{ ...privateKey.export({ format: 'jwk' }), kid: 'test', use: 'sig', alg: 'RS256' }] };
}

function makeProvider(base) {
  return new Provider(`${base}${prefix}`, {
    clients: clients(),
    jwks: signingKeys(),
    cookies: { keys: ['norvane-test-cookie-key'] },
    scopes: ['openid', 'offline_access'],
    pkce: { methods: ['S256'], required: () => true },
    routes: {
      authorization: authPath,
      token: tokenPath,
    },
    features: {
      devInteractions: { enabled: false },
      clientCredentials: { enabled: true },
    },
    ttl: { AccessToken: opts.accessTtl, ClientCredentials: opts.accessTtl },
    interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
    findAccount: async (ctx, id) => ({ accountId: id, claims: async () => ({ sub: id }) }),
  });
}

// Signs the fixed account in and grants every scope asked for, in one step.
// A login_hint of "deny" plays the person who refuses: the provider then
// redirects back with error=access_denied.
async function finishInteraction(provider, req, res) {
  try {
    const details = await provider.interactionDetails(req, res);
    if (details.params.login_hint === 'deny') {
      await provider.interactionFinished(req, res, {
        error: 'access_denied', error_description: 'The person refused the <sign-in>',
      }, { mergeWithLastSubmission: false });
      return;
    }
    const grant = new provider.Grant({ accountId, clientId: details.params.client_id });
    grant.addOIDCScope(String(details.params.scope || ''));
    const grantId = await grant.save();
    await provider.interactionFinished(req, res, {
      login: { accountId },
      consent: { grantId },
    }, { mergeWithLastSubmission: false });
  } catch (err) {
    res.statusCode = 500;
    res.end(`interaction failed: ${err.message}`);
  }
}

// The client sends no prompt, and oidc-provider keeps offline_access (so a
// refresh token) only when consent is prompted for.
function withConsentPrompt(url) {
  const u = new URL(url, 'http://x');
  if (!u.searchParams.has('prompt')) u.searchParams.set('prompt', 'consent');
  return u.pathname + u.search;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// With --client-auth basic|post, refuses a token request whose client
// authentication takes the other way, as the provider would refuse a bad secret.
// The body is read here and handed on as req.body, which oidc-provider accepts.
async function checkClientAuth(req, res) {
  if (opts.clientAuth === 'any' || req.method !== 'POST') return true;
  const body = await readBody(req);
  req.body = body;
  const inForm = new URLSearchParams(body.toString()).has('client_secret');
  const inHeader = req.headers.authorization !== undefined;
  if ((opts.clientAuth === 'basic' && inForm) || (opts.clientAuth === 'post' && inHeader)) {
    res.writeHead(401, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ error: 'invalid_client', error_description: 'client authentication failed' }));
    return false;
  }
  return true;
}

const server = http.createServer();
server.listen(opts.port, '127.0.0.1', () => {
  const base = `http://127.0.0.1:${server.address().port}`;
  const provider = makeProvider(base);
  const callback = provider.callback();
  server.on('request', (req, res) => {
    if (req.url.startsWith('/interaction/')) {
      finishInteraction(provider, req, res);
      return;
    }
    if (req.url === prefix || req.url.startsWith(`${prefix}/`)) {
      // Mounted under the realm path: the provider reads its mount point from
      // the difference between originalUrl and url.
      req.originalUrl = req.url;
      req.url = req.url.slice(prefix.length) || '/';
      // Only the authorise request itself: its resume path (.../auth/<uid>) carries no query.
      if (req.url === authPath || req.url.startsWith(`${authPath}?`)) {
        req.url = withConsentPrompt(req.url);
        req.originalUrl = prefix + req.url;
      }
      if (req.url === tokenPath) {
        checkClientAuth(req, res).then((ok) => { if (ok) callback(req, res); });
        return;
      }
      callback(req, res);
      return;
    }
    res.statusCode = 404;
    res.end('not found');
  });
  process.stdout.write(`${base}\n`);
});

// The test reads the first line and closes its end: later notices that
// oidc-provider prints must not kill the server with EPIPE.
for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {});

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => process.exit(0));
}
