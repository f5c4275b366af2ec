// Module registration.
