"""Local mail servers for the mail tests.

mail_server.py MODE DIR [--cert CERT --key KEY] [--user USER --password PASSWORD]

MODE  smtps     TLS from the first byte (CERT and KEY)
      starttls  plain greeting, STARTTLS offered and required before anything else
      plain     no TLS at all
      silent    accepts connections and never says a word
DIR   receives each message as message-N.eml, and commands.log one line per step the client
      reached: EHLO, AUTH <user> <tls|clear>, MAIL, RCPT, DATA.
Prints the port it listens on as the first line of its output and serves until killed.

mail_server.py unpack EML DIR

Reads a received message with Python's own mail parser and writes into DIR: headers.txt (the
decoded From, To, Cc, Bcc, Reply-To and Subject, one "Name: value" line each, and the content
type), text.txt (the decoded text part) and every attachment under its file name.
"""
import argparse
import email
import email.policy
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def log(self, line):
        with open(os.path.join(self.folder, 'commands.log'), 'a') as f:
            f.write(line + '\n')

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.log('EHLO')
        session.host_name = hostname
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        self.log('MAIL')
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return '250 OK'

    async def handle_RCPT(self, server, session, envelope, address, options):
        self.log('RCPT ' + address)
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        self.log('DATA')
        self.count += 1
        with open(os.path.join(self.folder, 'message-%d.eml' % self.count), 'wb') as f:
            f.write(envelope.original_content or envelope.content)
        return '250 Message accepted'


def unpack(eml, folder):
    with open(eml, 'rb') as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    with open(os.path.join(folder, 'headers.txt'), 'w', encoding='utf-8') as f:
        for name in ('From', 'To', 'Cc', 'Bcc', 'Reply-To', 'Subject'):
            if message[name] is not None:
                f.write('%s: %s\n' % (name, message[name]))
        f.write('Content-Type: %s\n' % message.get_content_type())
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name:
            with open(os.path.join(folder, os.path.basename(name)), 'wb') as f:
                f.write(part.get_payload(decode=True))
        elif part.get_content_type() == 'text/plain':
            with open(os.path.join(folder, 'text.txt'), 'w', encoding='utf-8') as f:
                f.write(part.get_content())


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'unpack':
        return unpack(sys.argv[2], sys.argv[3])
    parser = argparse.ArgumentParser()
    parser.add_argument('mode', choices=['smtps', 'starttls', 'plain', 'silent'])
    parser.add_argument('dir')
    parser.add_argument('--cert')
    parser.add_argument('--key')
    parser.add_argument('--user')
    parser.add_argument('--password')
    args = parser.parse_args()

    if args.mode == 'silent':
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen(8)
        print(listener.getsockname()[1], flush=True)
        held = []
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    recorder = Recorder(args.dir)
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, data):
        if not isinstance(data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = data.login.decode()
        # A server of implicit TLS speaks nothing but TLS.
        secure = session.ssl is not None or args.mode == 'smtps'
        recorder.log('AUTH %s %s' % (login, 'tls' if secure else 'clear'))
        ok = login == args.user and data.password.decode() == args.password
        return AuthResult(success=ok)

    # With implicit TLS the server does not see a STARTTLS, which it would otherwise wait for
    # before offering AUTH.
    options = {'authenticator': authenticator, 'auth_require_tls': args.mode != 'smtps'} if args.user else {}
    port = free_port()
    if args.mode == 'smtps':
        controller = Controller(recorder, hostname='127.0.0.1', port=port, ssl_context=context, **options)
    elif args.mode == 'starttls':
        controller = Controller(recorder, hostname='127.0.0.1', port=port, tls_context=context,
                                require_starttls=True, **options)
    else:
        controller = Controller(recorder, hostname='127.0.0.1', port=port, **options)
    controller.start()
    print(port, flush=True)
    try:
        while True:
            time.sleep(3600)
    finally:
        controller.stop()


if __name__ == '__main__':
    sys.exit(main())
