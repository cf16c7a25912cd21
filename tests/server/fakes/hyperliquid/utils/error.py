class Error(Exception):
    pass


class ClientError(Error):
    def __init__(self, status_code, error_code, error_message, header, error_data=None):
        super().__init__(status_code, error_code, error_message)
        self.status_code = status_code
        self.error_message = error_message


class ServerError(Error):
    def __init__(self, status_code, message):
        super().__init__(status_code, message)
        self.status_code = status_code
        self.message = message
